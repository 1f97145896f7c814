/*
 * Feeds single tokens to readMeterMarking, instrumentCode and instrumentName and compares the
 * answers with tables of expected results. The meter table goes through both readings, Strict and
 * Loose, so that a row shows where the two part. The instrument functions answer with a C string
 * or null, and the tests keep null, for no such marking, apart from an empty string, for a marking
 * with nothing after it.
 */
#include <gtest/gtest.h>

#include "tonaria/humdrum/Markings.h"

using namespace tonaria;

TEST(Markings, MeterMarkingStrictAndLoose)
{
    struct Case {
        const char* token;
        bool strict;  // a meter when read strictly
        bool loose;   // a meter when read loosely
        long long top;
        long long bottom;
    };
    const Case cases[] = {
        {"*M3/4", true, true, 3, 4},
        {"*M6/8", true, true, 6, 8},
        {"*M12/16x", true, true, 12, 16},
        // Blanks and a sign after the '/' are read as strtoll reads them.
        {"*M2/-4", true, true, 2, -4},
        {"*M2/ 4", true, true, 2, 4},
        // Text between the numerator and the '/' counts only loosely.
        {"*M3x/4", false, true, 3, 4},
        {"*M3 /8", false, true, 3, 8},
        {"*M4", false, false, 0, 0},
        {"*M3/0", false, false, 0, 0},
        {"*M3/x", false, false, 0, 0},
        {"*MM3/4", false, false, 0, 0},
        {"*met(c)", false, false, 0, 0},
        {"M3/4", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        for (MeterText text : {MeterText::Strict, MeterText::Loose}) {
            // For "*M3x/4" this is false on the Strict pass and true on the Loose one, where 3 and
            // 4 must come out.
            const bool expected = text == MeterText::Strict ? c.strict : c.loose;
            long long top = 0;
            long long bottom = 0;
            ASSERT_EQ(readMeterMarking(c.token, text, top, bottom), expected);
            // The numbers are compared only after a successful read. The zeros in the refused rows
            // are fillers, so nothing is settled here about what a failed read leaves in top and
            // bottom.
            if (expected) {
                EXPECT_EQ(top, c.top);
                EXPECT_EQ(bottom, c.bottom);
            }
        }
    }
}

TEST(Markings, InstrumentCodesAndNames)
{
    struct Case {
        const char* token;
        const char* code;  // null: no instrument code
        const char* name;  // null: no instrument name
    };
    const Case cases[] = {
        {"*Ipiano", "piano", nullptr},
        {"*Ivioln", "violn", nullptr},
        {"*I\"Violin I", nullptr, "Violin I"},
        {"*I\"", nullptr, ""},
        // An instrument group or class, not an instrument.
        {"*IGrp:strings", nullptr, nullptr},
        {"*ICvox", nullptr, nullptr},
        {"*I", nullptr, nullptr},
        {"*", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"!Ipiano", nullptr, nullptr},
        {"*MM120", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        const char* code = instrumentCode(c.token);
        const char* name = instrumentName(c.token);
        // Nullness is compared apart from the text, so a mismatch is reported here and the string
        // comparisons run only when both sides have a string.
        EXPECT_EQ(code == nullptr, c.code == nullptr);
        EXPECT_EQ(name == nullptr, c.name == nullptr);
        if (code != nullptr && c.code != nullptr) {
            EXPECT_STREQ(code, c.code);
        }
        if (name != nullptr && c.name != nullptr) {
            EXPECT_STREQ(name, c.name);
        }
    }
}
