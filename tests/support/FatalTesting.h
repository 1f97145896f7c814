#ifndef TONARIA_TESTS_FATALTESTING_H
#define TONARIA_TESTS_FATALTESTING_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/Fatal.h"

namespace tonaria::testing_support {

// Runs f and returns the fatal failure it raised; fails the test if none.
template <typename F>
FatalError catchFatal(F&& f)
{
    try {
        f();
    } catch (const FatalError& e) {
        return e;
    }
    ADD_FAILURE() << "expected a fatal failure";
    return FatalError(Stream::Error, "<none>");
}

// Result of running a command through the shell.
struct CommandResult {
    int status = -1;  // exit status, or -1 when killed by a signal
    std::string out;
    std::string err;
};

// Runs a shell command with standard output and error captured in files.
inline CommandResult runCommand(const std::string& command, const std::string& input = "")
{
    static int counter = 0;
    std::string base = ::testing::TempDir() + "tonaria_cmd_" + std::to_string(::getpid()) + "_" +
                       std::to_string(counter++);
    std::string outPath = base + ".out";
    std::string errPath = base + ".err";
    std::string full = command + " >" + outPath + " 2>" + errPath;
    if (!input.empty()) {
        std::string inPath = base + ".in";
        FILE* f = std::fopen(inPath.c_str(), "wb");
        if (f == nullptr || std::fwrite(input.data(), 1, input.size(), f) != input.size()) {
            ADD_FAILURE() << "cannot write the input file " << inPath;
        }
        if (f != nullptr) {
            std::fclose(f);
        }
        full += " <" + inPath;
    } else {
        full += " </dev/null";
    }
    int raw = std::system(full.c_str());
    CommandResult result;
    if (raw != -1 && WIFEXITED(raw)) {
        result.status = WEXITSTATUS(raw);
    }
    auto slurp = [](const std::string& path) {
        std::string text;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f) {
            char buffer[65536];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
                text.append(buffer, n);
            }
            std::fclose(f);
        }
        std::remove(path.c_str());
        return text;
    };
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

}  // namespace tonaria::testing_support

// The statement must fail fatally with exactly this message on this stream.
#define EXPECT_FATAL(statement, expectedStream, expectedMessage)                             \
    do {                                                                                     \
        ::tonaria::FatalError fatal_error_ =                                                 \
            ::tonaria::testing_support::catchFatal([&]() { statement; });                    \
        EXPECT_EQ(fatal_error_.message(), std::string(expectedMessage));                     \
        EXPECT_TRUE(fatal_error_.stream() == (expectedStream))                               \
            << "message went to the other stream";                                           \
    } while (0)

// The real ending: the process exits with status 1 and standard error
// matches the regular expression.
#define EXPECT_FATAL_EXIT(statement, stderrRegex)                                           \
    EXPECT_EXIT(                                                                             \
        {                                                                                    \
            ::tonaria::setFatalThrows(false);                                                \
            statement;                                                                       \
        },                                                                                   \
        ::testing::ExitedWithCode(1), stderrRegex)

#endif
