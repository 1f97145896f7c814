// Hostile inputs for the built tool: each case writes its input into a fresh
// temporary folder, runs the tool on it in a child process and checks that it
// ends within the time bound with status 0 and a listing, or with status 1
// and a clear message: never a signal, a sanitizer report or a hang.
//
//   hostile_inputs KERNEVENTS CASE      (exit 0 pass, 1 fail, 77 skipped)
//   hostile_inputs --list
//
// The time bound is 20 s, or HOSTILE_TIMEOUT seconds.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RunCommand.h"

namespace fs = std::filesystem;

namespace {

// Runs one named case per process, so that a crash or hang in the tool is reported under that
// case's name. A table of Case entries pairs an input builder with the verdict it must get; main
// picks an entry by name, builds its input in a folder of its own and hands the path to the tool
// through run. The result is then judged in a fixed order: time limit, signal, sanitizer text,
// exit status and last the message. Each step relies on the earlier ones having passed, so
// reordering them changes what a failure is reported as.
constexpr int kSkip = 77;

using tonaria::testing_support::CommandOptions;
using tonaria::testing_support::CommandResult;
using tonaria::testing_support::OutputTo;
using tonaria::testing_support::runCommand;
using tonaria::testing_support::shellQuoted;

// The tool through /bin/sh: the shell words that follow it, and what runs
// before it (a ulimit); exec, so that a signal that ends the tool is seen as
// such and not as the shell's status.
CommandResult run(const std::string& tool, const std::string& before, const std::string& words, OutputTo output,
                  double limit)
{
    CommandOptions options;
    options.output = output;
    options.timeLimit = limit;
    return runCommand(before + "exec " + shellQuoted(tool) + " " + words, options);
}

// Trailing newlines are skipped before the search, so "a\nb\n\n" gives "b" and not an empty
// string. Text that is empty or holds nothing but newlines gives an empty string, which main takes
// as "no message".
std::string lastLine(const std::string& text)
{
    std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos)
        return {};
    std::size_t begin = text.rfind('\n', end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return text.substr(begin, end - begin + 1);
}

// Builds one Humdrum line that repeats a field across count spines: joined("4c", 3) is
// "4c\t4c\t4c\n". The reserve covers the fields and their tabs, which matters at ten thousand
// spines.
std::string joined(const std::string& field, std::size_t count)
{
    std::string line;
    line.reserve((field.size() + 1) * count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            line += '\t';
        line += field;
    }
    return line + "\n";
}

// A small valid score with enough notes to need several output buffers.
std::string ordinaryScore(int measures)
{
    std::string s = "**kern\t**kern\n*M4/4\t*M4/4\n*MM120\t*MM120\n";
    // Each measure fills 4/4 in both spines: the first beat is 4c against 8e and 8f, with "."
    // holding the quarter note, and three quarter-note lines follow.
    for (int m = 1; m <= measures; ++m) {
        s += "=" + std::to_string(m) + "\t=" + std::to_string(m) + "\n";
        s += "4c\t8e\n.\t8f\n4d\t4g\n4e\t4a\n4f\t4b\n";
    }
    return s + "==\t==\n*-\t*-\n";
}

struct Case {
    const char* name;
    // Writes the input into the folder; returns the path handed to the tool.
    std::function<fs::path(const fs::path&)> make;
    OutputTo sink = OutputTo::Captured;
    // The message that must end a rejected run (empty: any clear message).
    std::function<std::string(const fs::path&)> message = nullptr;
    // When set, the run must be rejected (status 1).
    bool mustFail = false;
    // The shell words after the tool, from the input path (none: the input
    // alone), and shell commands run before it in the same process.
    std::function<std::string(const fs::path&)> words = nullptr;
    std::string before = "";
    // What must hold in the folder afterwards: a description of what is
    // wrong, or "".
    std::function<std::string(const fs::path&)> check = nullptr;
    // Sent while the tool writes its output file (-o DIR/out.txt, over a
    // file holding "old"), which must then die of it, leaving "old" and no
    // other file; the signal a run of this case starts with ignored.
    int interrupt = 0;
    bool startIgnored = false;
};

std::string quotedPath(const fs::path& path) { return shellQuoted(path.string()); }

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string joinedNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return "[" + text + "]";
}

// "" when the folder holds exactly these names, else what it holds.
std::string holdsOnly(const fs::path& dir, std::vector<std::string> expected)
{
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> names = entries(dir);
    return names == expected ? "" : "the folder holds " + joinedNames(names) + ", not " + joinedNames(expected);
}

std::vector<Case> cases()
{
    auto file = [](const char* name, std::function<std::string()> data) {
        return [name, data](const fs::path& dir) {
            fs::path p = dir / name;
            tonaria::testing_support::writeFile(p, data());
            return p;
        };
    };
    std::vector<Case> list;
    list.push_back({"ten-megabyte-line", file("long.krn", [] { return std::string(10u << 20, 'a'); })});
    list.push_back({"ten-megabyte-token", file("token.krn", [] {
                        return "**kern\n4" + std::string(10u << 20, 'c') + "\n4d\n*-\n";
                    })});
    list.push_back({"ten-megabyte-comment", file("comment.krn", [] {
                        return "**kern\n!! " + std::string(10u << 20, 'x') + "\n4d\n*-\n";
                    })});
    // NUL bytes never occur in Humdrum text: the first one is an error
    // naming its line, never a line cut short in silence.
    Case nul{"nul-bytes-in-lines", file("nul.krn", [] {
                 return std::string("**kern\t**kern\n4c\0junk\t4d\n4e\t4\0f\n!!\0\n*-\t*-\n", 38);
             })};
    nul.mustFail = true;
    nul.message = [](const fs::path&) {
        return std::string("Error on line 2: NUL byte: the file is not UTF-8/ASCII text");
    };
    list.push_back(nul);
    list.push_back({"ten-thousand-spines", file("wide.krn", [] {
                        return joined("**kern", 10000) + joined("*M3/4", 10000) + joined("4c 4e", 10000) +
                               joined("=1", 10000) + joined("2.d", 10000) + joined("*-", 10000);
                    })});
    list.push_back({"two-thousand-nested-splits", file("nested.krn", [] {
                        // Splitting the first spine again and again nests its halves
                        // 2000 deep; the joins then close them innermost first.
                        const int depth = 2000;
                        std::string s = "**kern\n";
                        for (int k = 0; k < depth; ++k) {
                            s += "*^";
                            for (int f = 0; f < k; ++f)
                                s += "\t*";
                            s += "\n";
                        }
                        s += joined("4c", depth + 1);
                        for (int k = depth; k > 0; --k) {
                            s += "*v\t*v";
                            for (int f = 1; f < k; ++f)
                                s += "\t*";
                            s += "\n";
                        }
                        return s + "4d\n*-\n";
                    })});
    list.push_back({"rhythm-with-thirty-digits", file("digits.krn", [] {
                        return std::string("**kern\n123456789012345678901234567890c\n"
                                           "4d 999999999999999999999999999999e\n"
                                           "000000000000000000000000000001f\n4g\n*-\n");
                    })});
    list.push_back({"tempo-1e308", file("mm-huge.krn", [] { return std::string("**kern\n*MM1e308\n4c\n4d\n*-\n"); })});
    list.push_back({"tempo-0.0000001",
                    file("mm-tiny.krn", [] { return std::string("**kern\n*MM0.0000001\n4c\n4d\n*-\n"); })});
    list.push_back({"meter-99999999-over-0",
                    file("meter.krn", [] { return std::string("**kern\n*M99999999/0\n4c\n=1\n4d\n*-\n"); })});
    list.push_back({"tie-that-never-ends", file("tie.krn", [] {
                        std::string s = "**kern\t**kern\n[4c\t4e\n";
                        s.reserve(1200000);
                        for (int i = 0; i < 100000; ++i)
                            s += i % 4 == 0 ? "=1\t=1\n" : "4d\t4f\n";
                        return s + "*-\t*-\n";
                    })});
    list.push_back({"ties-that-never-end", file("ties.krn", [] {
                        // Every note starts a tie that no later note closes: one
                        // forward scan per tie start would be quadratic.
                        std::string s = "**kern\t**kern\n";
                        s.reserve(1000000);
                        for (int i = 0; i < 100000; ++i)
                            s += "[4c\t[4e\n";
                        return s + "*-\t*-\n";
                    })});
    list.push_back({"binary-garbage", file("garbage.bin", [] {
                        std::uint64_t x = 0x2545F4914F6CDD1DULL;
                        std::string s;
                        s.reserve(1u << 20);
                        for (std::size_t i = 0; i < (1u << 20); ++i) {
                            x ^= x << 13;
                            x ^= x >> 7;
                            x ^= x << 17;
                            s += static_cast<char>(x >> 56);
                        }
                        return s;
                    })});
    list.push_back({"garbage-after-header", file("garbage2.krn", [] {
                        std::uint64_t x = 88172645463325252ULL;
                        std::string s = "**kern\t**kern\n";
                        for (std::size_t i = 0; i < 200000; ++i) {
                            x ^= x << 13;
                            x ^= x >> 7;
                            x ^= x << 17;
                            s += static_cast<char>(x >> 56);
                        }
                        return s;
                    })});
    Case directory{"directory-as-input", [](const fs::path& dir) {
                       fs::create_directory(dir / "folder.krn");
                       return dir / "folder.krn";
                   }};
    directory.mustFail = true;
    list.push_back(directory);
    Case missing{"missing-file", [](const fs::path& dir) { return dir / "no-such-file.krn"; }};
    missing.mustFail = true;
    missing.message = [](const fs::path& p) { return "Error: cannot open file: " + p.string(); };
    list.push_back(missing);
    Case unreadable{"unreadable-file", [](const fs::path& dir) {
                        fs::path p = dir / "secret.krn";
                        tonaria::testing_support::writeFile(p, ordinaryScore(2));
                        chmod(p.c_str(), 0);
                        return p;
                    }};
    unreadable.mustFail = true;
    unreadable.message = [](const fs::path& p) { return "Error: cannot open file: " + p.string(); };
    list.push_back(unreadable);
    // Standard input that cannot be read is an error, never an empty score
    // (and never a "successful" MIDI file of nothing).
    Case noInput{"stdin-closed-midi", [](const fs::path& dir) { return dir / "empty.mid"; }};
    noInput.words = [](const fs::path& out) { return "--format midi -o " + quotedPath(out) + " - <&-"; };
    noInput.mustFail = true;
    noInput.message = [](const fs::path&) {
        return std::string("Error: cannot read standard input: Bad file descriptor");
    };
    noInput.check = [](const fs::path& out) { return holdsOnly(out.parent_path(), {}); };
    list.push_back(noInput);
    Case folderInput{"stdin-directory", [](const fs::path& dir) { return dir; }};
    folderInput.words = [](const fs::path& dir) { return "- < " + quotedPath(dir); };
    folderInput.mustFail = true;
    folderInput.message = [](const fs::path&) {
        return std::string("Error: cannot read standard input: Is a directory");
    };
    list.push_back(folderInput);
    // A file-size limit is a write error like a full disk: a message, the old
    // file kept, no temporary file left (never a death by SIGXFSZ).
    Case sizeLimit{"file-size-limit", [](const fs::path& dir) {
                       tonaria::testing_support::writeFile(dir / "out.txt", "old\n");
                       tonaria::testing_support::writeFile(dir / "score.krn", ordinaryScore(3000));
                       return dir / "score.krn";
                   }};
    // 64 blocks: 32 or 64 KB, as the shell counts them; the listing is 2 MB.
    sizeLimit.before = "ulimit -f 64; ";
    sizeLimit.words = [](const fs::path& score) {
        return "-o " + quotedPath(score.parent_path() / "out.txt") + " " + quotedPath(score);
    };
    sizeLimit.mustFail = true;
    sizeLimit.message = [](const fs::path& score) {
        return "Error: cannot write the listing to " + (score.parent_path() / "out.txt").string() +
               ": File too large";
    };
    sizeLimit.check = [](const fs::path& score) {
        std::string wrong = holdsOnly(score.parent_path(), {"score.krn", "out.txt"});
        if (wrong.empty() && tonaria::testing_support::readFile(score.parent_path() / "out.txt") != "old\n")
            wrong = "out.txt is no longer the old file";
        return wrong;
    };
    list.push_back(sizeLimit);
    // Interrupted while writing: the temporary file goes, the old file stays.
    for (auto [name, signal] : {std::pair{"interrupted-by-sigterm", SIGTERM}, std::pair{"interrupted-by-sigint", SIGINT},
                                std::pair{"interrupted-by-sighup", SIGHUP}}) {
        Case interrupted{name, file("score.krn", [] { return ordinaryScore(100000); })};
        interrupted.interrupt = signal;
        list.push_back(interrupted);
    }
    // A signal ignored from the start (nohup) is left ignored: the run ends
    // as if it had not come.
    Case nohup{"sighup-ignored-from-the-start", file("score.krn", [] { return ordinaryScore(100000); })};
    nohup.interrupt = SIGHUP;
    nohup.startIgnored = true;
    list.push_back(nohup);
    // A dangling link is written through: its target is created, relative
    // to the link's folder, and the link stays.
    Case dangling{"dangling-link-written-through", [](const fs::path& dir) {
                      fs::create_directory(dir / "sub");
                      fs::create_symlink("../made.csv", dir / "sub" / "link.csv");
                      tonaria::testing_support::writeFile(dir / "score.krn", ordinaryScore(2));
                      return dir / "sub" / "link.csv";
                  }};
    dangling.words = [](const fs::path& link) {
        return "-o " + quotedPath(link) + " " + quotedPath(link.parent_path().parent_path() / "score.krn");
    };
    dangling.check = [](const fs::path& link) {
        fs::path dir = link.parent_path().parent_path();
        if (!fs::is_symlink(link))
            return std::string("the link was replaced");
        if (tonaria::testing_support::readFile(dir / "made.csv").rfind("onset_s,", 0) != 0)
            return std::string("the link's target holds no note table");
        std::string wrong = holdsOnly(dir, {"made.csv", "score.krn", "sub"});
        return wrong.empty() ? holdsOnly(dir / "sub", {"link.csv"}) : wrong;
    };
    list.push_back(dangling);
    // What /dev/stdout is, with standard output closed: a link to a
    // descriptor that does not exist. A link of our own, so that a fault
    // cannot replace the system's /dev/stdout.
    Case closedLink{"link-to-closed-stdout", [](const fs::path& dir) {
                        fs::create_symlink("/proc/self/fd/1", dir / "stdout");
                        tonaria::testing_support::writeFile(dir / "score.krn", ordinaryScore(2));
                        return dir / "stdout";
                    }};
    closedLink.sink = OutputTo::Closed;
    closedLink.words = [](const fs::path& link) {
        return "-o " + quotedPath(link) + " " + quotedPath(link.parent_path() / "score.krn");
    };
    closedLink.mustFail = true;
    closedLink.message = [](const fs::path& link) {
        return "Error: cannot write the listing to " + link.string() + ": No such file or directory";
    };
    closedLink.check = [](const fs::path& link) {
        return fs::is_symlink(link) ? holdsOnly(link.parent_path(), {"score.krn", "stdout"})
                                    : std::string("the link was replaced");
    };
    list.push_back(closedLink);
    Case loop{"link-loop", [](const fs::path& dir) {
                  fs::create_symlink("two", dir / "one");
                  fs::create_symlink("one", dir / "two");
                  tonaria::testing_support::writeFile(dir / "score.krn", ordinaryScore(2));
                  return dir / "one";
              }};
    loop.words = [](const fs::path& link) {
        return "-o " + quotedPath(link) + " " + quotedPath(link.parent_path() / "score.krn");
    };
    loop.mustFail = true;
    loop.message = [](const fs::path& link) {
        return "Error: cannot write the listing to " + link.string() + ": Too many levels of symbolic links";
    };
    loop.check = [](const fs::path& link) { return holdsOnly(link.parent_path(), {"one", "score.krn", "two"}); };
    list.push_back(loop);
    // 15,000 repeats of a 15,000-line section: 225 million lines, refused
    // before one is built.
    Case runaway{"expansion-of-225-million-lines", file("runaway.krn", [] {
                     std::string s = "**kern\n*>[A";
                     for (int i = 1; i < 15000; ++i)
                         s += ",A";
                     s += "]\n*>A\n";
                     for (int i = 0; i < 15000; ++i)
                         s += "4c\n";
                     return s + "*-\n";
                 })};
    runaway.words = [](const fs::path& score) { return "-e " + quotedPath(score); };
    runaway.mustFail = true;
    runaway.message = [](const fs::path&) {
        return std::string("Error on line 2: the expansion list plays 225015004 lines, more than the limit of 10000000");
    };
    list.push_back(runaway);
    Case closed{"stdout-closed", file("score.krn", [] { return ordinaryScore(3000); }), OutputTo::Closed};
    closed.mustFail = true;
    list.push_back(closed);
    Case full{"stdout-full", file("score.krn", [] { return ordinaryScore(3000); }), OutputTo::FullDevice};
    full.mustFail = true;
    list.push_back(full);
    return list;
}

// Looks at the text because the status can't tell: AddressSanitizer ends a process with status 1
// by default, which would pass for an ordinary rejection, and "runtime error:" lines from UBSan
// may come from a run that carries on to status 0.
bool sanitizerReport(const std::string& err)
{
    return err.find("AddressSanitizer") != std::string::npos ||
           err.find("LeakSanitizer") != std::string::npos ||
           err.find("runtime error:") != std::string::npos;
}

// A case with a signal: the tool writes -o DIR/out.txt over "old"; the
// signal is sent as soon as its temporary file shows in the folder.
int runInterrupted(const std::string& tool, const Case& c, const fs::path& dir, const fs::path& input, double limit)
{
    const fs::path out = dir / "out.txt";
    const std::string errPath = dir.string() + ".err";
    tonaria::testing_support::writeFile(out, "old\n");
    pid_t child = ::fork();
    if (child == 0) {
        // The dispositions the case asks for, whatever this runner inherited
        // (a background job of a shell starts with SIGINT ignored).
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            ::signal(signal, SIG_DFL);
        if (c.startIgnored)
            ::signal(c.interrupt, SIG_IGN);
        int null = ::open("/dev/null", O_RDWR);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        ::execl(tool.c_str(), tool.c_str(), "-o", out.c_str(), input.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto begin = std::chrono::steady_clock::now();
    bool sent = false;
    int raw = 0;
    while (::waitpid(child, &raw, WNOHANG) != child) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (seconds > limit) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &raw, 0);
            std::printf("%s: FAILED: still running after %.0f s (killed)\n", c.name, limit);
            return 1;
        }
        std::error_code ignored;
        for (fs::directory_iterator it(dir, ignored), end; !sent && !ignored && it != end; it.increment(ignored))
            if (it->path().filename().string().rfind(".out.txt.", 0) == 0) {
                ::kill(child, c.interrupt);
                sent = true;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string err = tonaria::testing_support::readFile(errPath);
    std::error_code ignored;
    fs::remove(errPath, ignored);
    std::string written = tonaria::testing_support::readFile(out);
    std::string wrong = holdsOnly(dir, {"out.txt", "score.krn"});
    std::printf("%s: ", c.name);
    if (!sent) {
        std::printf("FAILED: the run ended before its temporary file was seen\n");
        return 1;
    }
    if (sanitizerReport(err)) {
        std::printf("FAILED: sanitizer report:\n%s\n", err.substr(0, 4000).c_str());
        return 1;
    }
    if (c.startIgnored) {
        if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
            std::printf("FAILED: the ignored %s ended the run\nstderr: %s\n", strsignal(c.interrupt),
                        lastLine(err).c_str());
            return 1;
        }
        if (written == "old\n" || written.empty())
            wrong = "out.txt was not replaced by the listing";
    } else {
        if (!WIFSIGNALED(raw) || WTERMSIG(raw) != c.interrupt) {
            std::printf("FAILED: the run did not die of %s (%s %d)\nstderr: %s\n", strsignal(c.interrupt),
                        WIFSIGNALED(raw) ? "signal" : "status", WIFSIGNALED(raw) ? WTERMSIG(raw) : WEXITSTATUS(raw),
                        lastLine(err).c_str());
            return 1;
        }
        if (wrong.empty() && written != "old\n")
            wrong = "out.txt is no longer the old file";
    }
    if (!wrong.empty()) {
        std::printf("FAILED: %s\n", wrong.c_str());
        return 1;
    }
    std::printf("%s\n", c.startIgnored ? "ran to the end" : "died of the signal, nothing left behind");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<Case> all = cases();
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Case& c : all)
            std::printf("%s\n", c.name);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: hostile_inputs KERNEVENTS CASE | --list\n");
        return 2;
    }
    const Case* chosen = nullptr;
    for (const Case& c : all)
        if (c.name == std::string(argv[2]))
            chosen = &c;
    if (!chosen) {
        std::fprintf(stderr, "no such case: %s\n", argv[2]);
        return 2;
    }
    if (std::string(chosen->name) == "unreadable-file" && geteuid() == 0) {
        std::printf("skipped: running as root, who can read a file of mode 000\n");
        return kSkip;
    }
    double limit = 20;
    if (const char* t = std::getenv("HOSTILE_TIMEOUT"))
        limit = std::atof(t);

    fs::path dir = fs::temp_directory_path() / ("tonaria-hostile-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path input = chosen->make(dir);
    if (chosen->interrupt != 0) {
        int result = runInterrupted(argv[1], *chosen, dir, input, limit);
        fs::remove_all(dir);
        return result;
    }
    CommandResult r = run(argv[1], chosen->before,
                          chosen->words ? chosen->words(input) : shellQuoted(input.string()), chosen->sink, limit);
    // What the run left in the folder, judged before the folder goes.
    std::string wrong = chosen->check ? chosen->check(input) : "";
    std::error_code ignored;
    fs::permissions(input, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir, ignored);

    std::printf("%s: %.2f s, ", chosen->name, r.seconds);
    if (r.timedOut) {
        std::printf("FAILED: still running after %.0f s (killed)\n", limit);
        return 1;
    }
    if (r.signal != 0) {
        std::printf("FAILED: killed by signal %d (%s)\nstderr: %s\n", r.signal, strsignal(r.signal),
                    lastLine(r.err).c_str());
        return 1;
    }
    std::printf("status %d\n", r.status);
    if (sanitizerReport(r.err)) {
        std::printf("FAILED: sanitizer report:\n%s\n", r.err.substr(0, 4000).c_str());
        return 1;
    }
    // The message that ended the run: standard error first, else the last
    // line of standard output (the spine-analysis messages go there).
    std::string message = lastLine(r.err);
    if (message.empty())
        message = lastLine(r.out);
    if (r.status == 0) {
        if (chosen->mustFail) {
            std::printf("FAILED: status 0 where the input cannot be listed%s\n",
                        chosen->sink == OutputTo::Captured ? "" : " (output lost without an error)");
            return 1;
        }
        std::printf("listed: %zu bytes of listing\n", r.out.size());
        if (!wrong.empty()) {
            std::printf("FAILED: %s\n", wrong.c_str());
            return 1;
        }
        return 0;
    }
    if (r.status != 1) {
        std::printf("FAILED: status %d (only 0 or 1 are allowed)\n", r.status);
        return 1;
    }
    if (message.size() > 200)
        message = message.substr(0, 200) + "...";
    std::printf("rejected: %s\n", message.c_str());
    if (message.empty()) {
        std::printf("FAILED: status 1 without a message\n");
        return 1;
    }
    if (chosen->message) {
        std::string want = chosen->message(input);
        if (lastLine(r.err) != want) {
            std::printf("FAILED: expected on standard error: %s\n", want.c_str());
            return 1;
        }
    }
    if (!wrong.empty()) {
        std::printf("FAILED: %s\n", wrong.c_str());
        return 1;
    }
    return 0;
}
