#ifndef TONARIA_TESTS_RUNCOMMAND_H
#define TONARIA_TESTS_RUNCOMMAND_H

// Running a shell command in a child process with its standard streams
// captured, for the tests that check the built tool from the outside.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "TestFiles.h"

namespace tonaria::testing_support {

// Where the command's standard output goes.
enum class OutputTo { Captured, Closed, FullDevice };

struct CommandOptions {
    std::string input;                  // standard input; empty: /dev/null
    OutputTo output = OutputTo::Captured;
    double timeLimit = 0;               // seconds; 0: none
};

struct CommandResult {
    int status = -1;       // exit status, or -1 when killed by a signal or timed out
    int signal = 0;        // the signal that ended it, if one did
    bool timedOut = false;
    double seconds = 0;
    std::string out;
    std::string err;
};

// Runs command through /bin/sh. A command that outlives the time limit is
// killed with everything it started.
inline CommandResult runCommand(const std::string& command, const CommandOptions& options)
{
    const std::string outPath = tempPath("command.out");
    const std::string errPath = tempPath("command.err");
    const std::string inPath = options.input.empty() ? "/dev/null" : writeTemp(options.input, "command.in");
    auto begin = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        int in = ::open(inPath.c_str(), O_RDONLY);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || err < 0) {
            ::_exit(126);
        }
        ::dup2(in, 0);
        ::dup2(err, 2);
        if (options.output == OutputTo::Closed) {
            ::close(1);
        } else {
            const char* target = options.output == OutputTo::FullDevice ? "/dev/full" : outPath.c_str();
            int out = ::open(target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
        }
        for (int fd = 3; fd < 64; ++fd) {
            ::close(fd);
        }
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    CommandResult result;
    if (child < 0) {
        result.err = "fork failed";
        return result;
    }
    int raw = 0;
    while (true) {
        pid_t done = ::waitpid(child, &raw, options.timeLimit > 0 ? WNOHANG : 0);
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (done == child) {
            break;
        }
        if (done < 0) {
            result.err = "waitpid failed";
            return result;
        }
        if (result.seconds > options.timeLimit) {
            ::kill(-child, SIGKILL);
            ::waitpid(child, &raw, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!result.timedOut) {
        if (WIFEXITED(raw)) {
            result.status = WEXITSTATUS(raw);
        } else if (WIFSIGNALED(raw)) {
            result.signal = WTERMSIG(raw);
        }
    }
    result.out = readFile(outPath);
    result.err += readFile(errPath);
    std::error_code ignored;
    std::filesystem::remove(outPath, ignored);
    std::filesystem::remove(errPath, ignored);
    return result;
}

inline CommandResult runCommand(const std::string& command, const std::string& input = "")
{
    CommandOptions options;
    options.input = input;
    return runCommand(command, options);
}

// text as one word of a shell command.
inline std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace tonaria::testing_support

#endif
