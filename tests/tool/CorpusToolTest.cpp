/*
 * Runs the built tool as a child process and judges how it ends. One test sends its output to a
 * full device or to a reader that quits early. The other runs it on the scores found under the
 * corpus directory, several at once: free slots are filled through spawnTool, ended children are
 * collected without blocking, and each result is sorted into listings, grouped error messages or
 * failures. Failures are gathered and reported only after the last child has ended, so one bad
 * score does not hide the others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CorpusFiles.h"
#include "FatalTesting.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child
// inherits the test's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using tonaria::testing_support::CommandOptions;
using tonaria::testing_support::OutputTo;
using tonaria::testing_support::readFile;
using tonaria::testing_support::runCommand;
using tonaria::testing_support::shellQuoted;

// A score of many notes, so that its listing is larger than a pipe holds.
std::string largeScore()
{
    // The score itself is only about 15,000 bytes, 5000 lines of 3; it is the listing made from it
    // that has to outgrow the pipe.
    std::string text = "**kern\n";
    for (int i = 0; i < 5000; i++) {
        text += "4c\n";
    }
    return text + "*-\n";
}

// The last line beginning with "Error" in a text, or "".
std::string lastErrorLine(const std::string& text)
{
    std::string found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // A prefix test: "Error" further along a line does not count. Later matches replace
        // earlier ones.
        if (line.rfind("Error", 0) == 0) {
            found = line;
        }
    }
    return found;
}

// The text with every run of digits written as "N", so that messages
// differing only in their numbers group together.
std::string withoutNumbers(const std::string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); i++) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            result += 'N';
            while (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
                i++;
            }
        } else {
            result += text[i];
        }
    }
    return result;
}

// One run of the tool on one corpus file, with both streams in files.
struct ToolRun {
    std::string file;
    std::string outPath;
    std::string errPath;
    // -1 marks a free slot; any other value is a child not yet collected.
    pid_t pid = -1;
    std::chrono::steady_clock::time_point start;
};

// Starts the tool without waiting for it. A failed start returns -1, the same value that marks a
// free slot, so the caller can store the result directly. With both streams in files, the child
// cannot block on a pipe nobody is reading.
pid_t spawnTool(const std::string& file, const std::string& outPath, const std::string& errPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reading standard input gives end of file at once instead of waiting on the input of the test
    // run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string tool = KERNEVENTS_PATH;
    // No shell is involved, so file names with blanks or quotes need no quoting. The list must end
    // with a null pointer.
    std::vector<char*> argv = {tool.data(), const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly, and pid is not to be relied on after a
    // failure.
    return rc == 0 ? pid : -1;
}

}  // namespace

// A full disk or a reader that went away must not pass for a complete
// listing: the tool ends with status 1, saying why unless the reader
// went away.
TEST(ToolProcess, WriteErrorsEndWithAMessage)
{
    const std::string score = tonaria::testing_support::writeTemp(largeScore(), "large.krn");
    const std::string tool = shellQuoted(KERNEVENTS_PATH);
    CommandOptions toFullDevice;
    toFullDevice.output = OutputTo::FullDevice;

    auto full = runCommand(tool + " " + shellQuoted(score), toFullDevice);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "Error: cannot write the listing to standard output\n");

    // Small listings too: the error only shows when the output is flushed.
    auto small = runCommand(
        tool + " " + shellQuoted(std::string(TONARIA_SOURCE_DIR) + "/tests/cli/chord.krn"), toFullDevice);
    EXPECT_EQ(small.status, 1);
    EXPECT_EQ(small.err, "Error: cannot write the listing to standard output\n");

    // PIPESTATUS is a bash feature, hence the explicit bash. Its element 0 is the tool's own
    // status, where the pipeline's would be that of head. Death by SIGPIPE would show up as 141
    // (128 + 13) instead of 1.
    auto pipe = runCommand("bash -c " + shellQuoted(tool + " " + shellQuoted(score) +
                                                " | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}"));
    EXPECT_EQ(pipe.status, 1) << "a closed pipe must not kill the tool by signal";
    EXPECT_EQ(pipe.err, "") << "a reader that went away is not worth a message";
    std::remove(score.c_str());

    // The informational texts are output too.
    for (const char* option : {"--help", "--example", "--author", "--version"}) {
        auto info = runCommand(tool + " " + option, toFullDevice);
        EXPECT_EQ(info.status, 1) << option;
        EXPECT_EQ(info.err, "Error: cannot write to standard output\n") << option;
    }
}

// Every real score ends with a listing (status 0) or with one of the
// tool's error messages (status 1); never with a signal, another status,
// a sanitizer report or a hang.
TEST(CorpusTool, EveryFileEndsInAListingOrAnError)
{
    const fs::path corpus = TONARIA_CORPUS_DIR;
    if (!fs::is_directory(corpus)) {
        GTEST_SKIP() << "no corpus at " << corpus;
    }
    std::vector<std::string> files = tonaria::testing_support::krnFilesUnder(corpus);
    // A corpus directory without scores must fail, not pass with nothing tested.
    ASSERT_FALSE(files.empty());

    // hardware_concurrency may return 0 when the count is unknown; the clamp turns 0 into 2 and 16
    // into 8.
    const unsigned parallel = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    // Applies to each file separately. The failure text below spells out 120 s, so the two must
    // change together.
    const auto limit = std::chrono::seconds(120);
    const std::string base = tonaria::testing_support::tempPath("corpus");

    std::vector<ToolRun> running(parallel);
    std::vector<std::string> failures;
    std::map<std::string, std::vector<std::string>> errors;  // message shape -> files
    int listings = 0;
    std::size_t next = 0;
    int active = 0;

    // Classifies one collected child and frees its slot; raw is the status word from waitpid. The
    // signal test comes first because an exit status exists only after a normal exit. The
    // sanitizer test precedes the status tests because a report can accompany status 0.
    auto finish = [&](ToolRun& run, int raw) {
        std::string err = readFile(run.errPath);
        std::string name = fs::relative(run.file, corpus).string();
        if (WIFSIGNALED(raw)) {
            failures.push_back(name + ": killed by signal " + std::to_string(WTERMSIG(raw)));
        } else if (err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos) {
            failures.push_back(name + ": sanitizer report\n" + err.substr(0, 2000));
        } else if (WEXITSTATUS(raw) == 0) {
            listings++;
        } else if (WEXITSTATUS(raw) == 1) {
            std::string message = lastErrorLine(err);
            if (message.empty()) {
                // Some of the tool's errors, such as those about options, go to standard output,
                // so that is searched when standard error has none.
                message = lastErrorLine(readFile(run.outPath));
            }
            if (message.empty()) {
                failures.push_back(name + ": status 1 without an error message");
            } else {
                // Group by the message's wording, whatever its numbers.
                errors[withoutNumbers(message.substr(0, 80))].push_back(name);
            }
        } else {
            failures.push_back(name + ": exit status " + std::to_string(WEXITSTATUS(raw)));
        }
        std::remove(run.outPath.c_str());
        std::remove(run.errPath.c_str());
        run.pid = -1;
        active--;
    };

    // Each pass fills free slots, then collects at most one child, and only when none has ended
    // looks for overdue ones and sleeps. It ends when no file is left to start and no child is
    // active.
    while (next < files.size() || active > 0) {
        for (unsigned slot = 0; slot < parallel && next < files.size(); slot++) {
            ToolRun& run = running[slot];
            if (run.pid != -1) {
                continue;
            }
            run.file = files[next++];
            run.outPath = base + "_" + std::to_string(slot) + ".out";
            run.errPath = base + "_" + std::to_string(slot) + ".err";
            run.start = std::chrono::steady_clock::now();
            run.pid = spawnTool(run.file, run.outPath, run.errPath);
            // The slot is still free and active was not raised, so the next pass can use it for
            // another file.
            if (run.pid == -1) {
                failures.push_back(run.file + ": could not be started");
                continue;
            }
            active++;
        }
        int raw = 0;
        // WNOHANG returns 0 while all children are still running, which leaves room for the time
        // check below.
        pid_t done = ::waitpid(-1, &raw, WNOHANG);
        if (done > 0) {
            for (ToolRun& run : running) {
                if (run.pid == done) {
                    finish(run, raw);
                }
            }
            // Goes straight back to refill the freed slot, without the sleep.
            continue;
        }
        for (ToolRun& run : running) {
            if (run.pid != -1 && std::chrono::steady_clock::now() - run.start > limit) {
                ::kill(run.pid, SIGKILL);
                // The slot stays taken until waitpid collects the killed child; finish then
                // normally adds a second failure for signal 9.
                failures.push_back(fs::relative(run.file, corpus).string() + ": still running after 120 s");
            }
        }
        // Keeps the polling loop from using a whole processor while the children work.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    std::ostringstream summary;
    std::size_t errorCount = 0;
    for (const auto& group : errors) {
        // Counts files, not distinct messages: two shapes with 3 and 4 files give 7.
        errorCount += group.second.size();
    }
    summary << files.size() << " files: " << listings << " listings, " << errorCount << " errors\n";
    // The map yields messages in sorted order, while the names under each follow the order in
    // which the children ended.
    for (const auto& [message, names] : errors) {
        summary << "  " << names.size() << " x " << message << "\n";
        for (const std::string& name : names) {
            summary << "      " << name << "\n";
        }
    }
    std::cout << summary.str();
    for (const std::string& failure : failures) {
        ADD_FAILURE() << failure;
    }
}
