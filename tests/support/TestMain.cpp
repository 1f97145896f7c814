#include <gtest/gtest.h>

#include "tonaria/foundation/Fatal.h"

// Fatal failures throw in tests so that a specified error can be checked in
// process; death tests switch the real ending back on (see FatalTesting.h).
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tonaria::setFatalThrows(true);
    return RUN_ALL_TESTS();
}
