#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "tonaria/humdrum/Markings.h"

namespace tonaria {
namespace {

TEST(ReadTempoMarking, ReadsTheDecimalNumberAfterMM)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* token;
        double tempo;
    };
    const Case cases[] = {
        {"*MM120", 120},       {"*MM60.5", 60.5},      {"*MM96a", 96},
        {"*MM1e2", 100},       {"*MM1.5e", 1.5},       {"*MM2E+1", 20},
        {"*MM0.0000001", 1e-7},
        // no hexadecimal: "0x10" is a 0 followed by other text
        {"*MM0x10", 0},        {"*MM0X1p4", 0},
        // beyond the range of a double either way
        {"*MM1e400", inf},     {"*MM123456789e305", inf},
        {"*MM1e-400", 0},      {"*MM0.00001e-320", 0},
        {"*MM1e99999999999999999999", inf},
        {"*MM0000000000000000000000000000001e308", 1e308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        std::optional<double> tempo = readTempoMarking(c.token);
        ASSERT_TRUE(tempo.has_value());
        EXPECT_EQ(*tempo, c.tempo);
    }
    // Subnormal but not zero: the tool decides what it can time with it.
    std::optional<double> tiny = readTempoMarking("*MM1e-320");
    ASSERT_TRUE(tiny.has_value());
    EXPECT_GT(*tiny, 0.0);
    EXPECT_LT(*tiny, 1e-300);
}

TEST(ReadTempoMarking, NothingWithoutADigitAfterMM)
{
    for (const char* token : {"*MM", "*MM[Allegro]", "*MMinf", "*MMnan", "*MM-5", "*MM+5", "*MM.5",
                              "*M3/4", "MM120", "*mm120", "*MM 120"}) {
        SCOPED_TRACE(token);
        EXPECT_FALSE(readTempoMarking(token).has_value());
    }
}

}  // namespace
}  // namespace tonaria
