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

// The tool on one input; exec, so that a signal that ends the tool is seen
// as such and not as the shell's status.
CommandResult run(const std::string& tool, const std::string& input, OutputTo output, double limit)
{
    // Both words are quoted because the command passes through a shell, and the temporary folder's
    // path may hold characters the shell would split or expand.
    CommandOptions options;
    options.output = output;
    options.timeLimit = limit;
    return runCommand("exec " + shellQuoted(tool) + " " + shellQuoted(input), options);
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

// One row of the table. The later members have defaults, so a plain entry gives just a name and a
// builder and accepts either a listing or a rejection with some message.
struct Case {
    const char* name;
    // Writes the input into the folder; returns the path handed to the tool.
    std::function<fs::path(const fs::path&)> make;
    OutputTo sink = OutputTo::Captured;
    // The message that must end a rejected run (empty: any clear message).
    std::function<std::string(const fs::path&)> message = nullptr;
    // When set, the run must be rejected (status 1).
    bool mustFail = false;
};

std::vector<Case> cases()
{
    // Wraps a text generator into a builder that writes it under the given name. The generator is
    // called when the builder runs, not when the table is made, so --list and the other cases
    // never pay for the ten-megabyte strings. The name is kept as a bare pointer and must
    // therefore be a string literal.
    auto file = [](const char* name, std::function<std::string()> data) {
        return [name, data](const fs::path& dir) {
            fs::path p = dir / name;
            tonaria::testing_support::writeFile(p, data());
            return p;
        };
    };
    std::vector<Case> list;
    // One unbroken line of 10 << 20 = 10,485,760 bytes, with no header and no newline at its end.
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
                        // Before step k there are k + 1 spines, so the line holds one "*^" and k
                        // times "*". After the last step depth + 1 = 2001 spines are open, which
                        // is why the data line below has that many fields.
                        for (int k = 0; k < depth; ++k) {
                            s += "*^";
                            for (int f = 0; f < k; ++f)
                                s += "\t*";
                            s += "\n";
                        }
                        s += joined("4c", depth + 1);
                        // The mirror image: with k + 1 spines open, "*v\t*v" and k - 1 times "*"
                        // fill the line and leave k spines. At k = 1 the line is just the two
                        // joins, and the single spine needed by the closing "4d" and "*-" is left.
                        for (int k = depth; k > 0; --k) {
                            s += "*v\t*v";
                            for (int f = 1; f < k; ++f)
                                s += "\t*";
                            s += "\n";
                        }
                        return s + "4d\n*-\n";
                    })});
    list.push_back({"rhythm-with-thirty-digits", file("digits.krn", [] {
                        // The first two numbers are far beyond 64 bits, which end near 20 digits;
                        // the third is only 1 behind a long run of zeros. The second line is a
                        // chord, so its number sits in a later note of the token.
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
                        // The tie opened in the first data line stays open through 100,000 lines,
                        // every fourth of them a barline.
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
                        // A xorshift generator with a fixed seed, so every run writes the same
                        // bytes and a failure can be repeated. The seed must not be zero, since
                        // zero would only ever yield zeros.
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
    // No exact message is set here, so any non-empty one will do, but status 0 fails the case.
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
    // The score is long so that output has to be written while the tool is still working, not just
    // at its exit. A tool that loses its listing yet ends with status 0 fails this case and the
    // next.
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
        // Status 2 keeps a wrong call apart from a failed case (1) and a skipped one (77).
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
    // The check comes before any folder is made, so a skip leaves nothing to clean up.
    if (std::string(chosen->name) == "unreadable-file" && geteuid() == 0) {
        std::printf("skipped: running as root, who can read a file of mode 000\n");
        return kSkip;
    }
    double limit = 20;
    if (const char* t = std::getenv("HOSTILE_TIMEOUT"))
        limit = std::atof(t);

    // The process id keeps cases that run side by side apart. Ids are reused, so a folder left by
    // an earlier process is removed first.
    fs::path dir = fs::temp_directory_path() / ("tonaria-hostile-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path input = chosen->make(dir);
    CommandResult r = run(argv[1], input.string(), chosen->sink, limit);
    // Cleanup comes before the verdict, so every return below leaves no folder behind. Errors are
    // dropped on purpose: "missing-file" has no file whose permissions could change, and a failed
    // cleanup must not alter the result.
    std::error_code ignored;
    fs::permissions(input, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir, ignored);

    std::printf("%s: %.2f s, ", chosen->name, r.seconds);
    // Tested before the signal, so that a run stopped for its time is reported as a hang and not
    // as a crash.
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
    // A listing is enough unless the case must fail; its content is not compared, only its size is
    // printed.
    if (r.status == 0) {
        if (chosen->mustFail) {
            std::printf("FAILED: status 0 where the input cannot be listed%s\n",
                        chosen->sink == OutputTo::Captured ? "" : " (output lost without an error)");
            return 1;
        }
        std::printf("listed: %zu bytes of listing\n", r.out.size());
        return 0;
    }
    if (r.status != 1) {
        std::printf("FAILED: status %d (only 0 or 1 are allowed)\n", r.status);
        return 1;
    }
    // Shortened for printing only; the exact comparison below takes the line afresh from standard
    // error, uncut.
    if (message.size() > 200)
        message = message.substr(0, 200) + "...";
    std::printf("rejected: %s\n", message.c_str());
    if (message.empty()) {
        std::printf("FAILED: status 1 without a message\n");
        return 1;
    }
    // Stricter than the check above: the expected text must be the whole last line of standard
    // error, so a message found only on standard output does not count. The input is already
    // deleted here, so the message function may use its path but not the file.
    if (chosen->message) {
        std::string want = chosen->message(input);
        if (lastLine(r.err) != want) {
            std::printf("FAILED: expected on standard error: %s\n", want.c_str());
            return 1;
        }
    }
    return 0;
}
