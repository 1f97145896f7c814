#ifndef TONARIA_TESTS_FATALTESTING_H
#define TONARIA_TESTS_FATALTESTING_H

#include <gtest/gtest.h>

#include <string>

#include "RunCommand.h"
#include "tonaria/foundation/Fatal.h"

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
