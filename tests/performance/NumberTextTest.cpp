#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>
#include <utility>

#include "tonaria/performance/NumberText.h"

TEST(TableNumbers, ShortestTextThatReadsBack)
{
    const std::pair<double, const char*> doubles[] = {
        {0.0, "0"}, {2.0, "2"}, {1.0 / 3.0, "0.3333333333333333"}, {0.1, "0.1"}, {1e-7, "1e-07"},
        {123456789.0, "123456789"}, {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    // The cache gives the conversion's text, also when two values share a slot.
    tonaria::ShortestCache cache;
    char text[tonaria::TABLE_NUMBER_ROOM];
    for (int round = 0; round < 2; round++) {
        for (const auto& [value, expected] : doubles) {
            EXPECT_EQ(std::string(text, tonaria::putShortest(text, value)), expected);
            EXPECT_EQ(std::string(text, cache.put(text, value)), expected);
        }
        // Values held in single precision keep only their own digits.
        EXPECT_EQ(std::string(text, cache.putSingle(text, 1.0f / 3.0f)), "0.33333334");
        EXPECT_EQ(std::string(text, cache.putSingle(text, 0.0f)), "0");
    }
}

// Values on a grid of 1/256 are written by integer arithmetic: the same
// text as the general conversion, over the whole grid near zero, a sweep
// up to the edge of a million and the negatives, and -0.
TEST(TableNumbers, GridValuesAsTheGeneralConversionWritesThem)
{
    auto general = [](double value) {
        char text[tonaria::TABLE_NUMBER_ROOM];
        return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
    };
    char text[tonaria::TABLE_NUMBER_ROOM];
    auto check = [&](long long sixteenth) {
        const double value = static_cast<double>(sixteenth) / 256.0;
        ASSERT_EQ(std::string(text, tonaria::putShortest(text, value)), general(value)) << sixteenth;
    };
    for (long long m = -256 * 300; m <= 256 * 300; m++) {
        check(m);
    }
    for (long long m = 256 * 300; m < 256LL * 1000000; m += 9973) {
        check(m);
        check(-m);
    }
    for (long long m = 256LL * 1000000 - 600; m <= 256LL * 1000000 + 600; m++) {
        check(m);
        check(-m);
    }
    EXPECT_EQ(std::string(text, tonaria::putShortest(text, -0.0)), "-0");
    EXPECT_EQ(std::string(text, tonaria::putShortest(text, 0.00390625)), "0.00390625");
    EXPECT_EQ(std::string(text, tonaria::putShortest(text, 999999.99609375)), "999999.99609375");
}
