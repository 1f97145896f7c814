#include <gtest/gtest.h>

#include <optional>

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
            const bool expected = text == MeterText::Strict ? c.strict : c.loose;
            long long top = 0;
            long long bottom = 0;
            ASSERT_EQ(readMeterMarking(c.token, text, top, bottom), expected);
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

TEST(Markings, BarlineNumbersAndStyles)
{
    struct Case {
        const char* token;
        std::optional<int> number;
        BarlineStyle style;
    };
    const Case cases[] = {
        {"=12", 12, BarlineStyle::Regular},
        {"=3a", 3, BarlineStyle::Regular},
        {"=", std::nullopt, BarlineStyle::Regular},
        {"==", std::nullopt, BarlineStyle::LightHeavy},
        {"=4||", 4, BarlineStyle::LightLight},
        {"=5!", 5, BarlineStyle::Heavy},
        {"=6|!", 6, BarlineStyle::LightHeavy},
        {"=7:|!", 7, BarlineStyle::LightHeavy},
        {"=8!|:", 8, BarlineStyle::HeavyLight},
        {"=9-", 9, BarlineStyle::None},
        {"=99999999999", std::nullopt, BarlineStyle::Regular},
        {"=-2", -2, BarlineStyle::Regular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(barlineNumber(c.token), c.number);
        EXPECT_EQ(barlineStyleOf(c.token), c.style);
    }
}

TEST(Markings, ClefsKeysOttavasStaves)
{
    struct ClefCase {
        const char* token;
        bool clef;
        char sign;
        int line;
        int octave;
    };
    const ClefCase clefs[] = {
        {"*clefG2", true, 'G', 2, 0},  {"*clefF4", true, 'F', 4, 0}, {"*clefC3", true, 'C', 3, 0},
        {"*clefGv2", true, 'G', 2, -1}, {"*clefG^2", true, 'G', 2, 1}, {"*clefX", true, 'X', 0, 0},
        {"*clefG", true, 'G', 0, 0},   {"*clef", false, 0, 0, 0},    {"*clefQ2", false, 0, 0, 0},
        {"*k[]", false, 0, 0, 0},
    };
    for (const ClefCase& c : clefs) {
        SCOPED_TRACE(c.token);
        std::optional<Clef> clef = readClef(c.token);
        ASSERT_EQ(clef.has_value(), c.clef);
        if (clef) {
            EXPECT_EQ(clef->sign, c.sign);
            EXPECT_EQ(clef->line, c.line);
            EXPECT_EQ(clef->octave, c.octave);
        }
    }
    EXPECT_EQ(keySignatureFifths("*k[f#c#]"), 2);
    EXPECT_EQ(keySignatureFifths("*k[b-e-a-]"), -3);
    EXPECT_EQ(keySignatureFifths("*k[]"), 0);
    EXPECT_EQ(keySignatureFifths("*clefG2"), std::nullopt);
    EXPECT_EQ(readMeterSymbol("*met(c)"), MeterSymbol::Common);
    EXPECT_EQ(readMeterSymbol("*met(c|)"), MeterSymbol::Cut);
    EXPECT_EQ(readMeterSymbol("*met(O)"), std::nullopt);
    EXPECT_EQ(readOttava("*8va")->octaves, 1);
    EXPECT_EQ(readOttava("*8ba")->octaves, -1);
    EXPECT_EQ(readOttava("*15ma")->octaves, 2);
    EXPECT_EQ(readOttava("*X8va")->octaves, 0);
    EXPECT_FALSE(readOttava("*8v"));
    std::optional<StaffMarking> two = readStaffMarking("*staff1/2");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->first, 1);
    EXPECT_EQ(two->last, 2);
    EXPECT_EQ(readStaffMarking("*staff3")->last, 3);
    EXPECT_FALSE(readStaffMarking("*staff"));
}

TEST(Markings, NotationMarksHiddenAndDoubled)
{
    NotationMarks m = readNotationMarks("(8cc#'^L");
    EXPECT_EQ(m.slurStarts, 1);
    EXPECT_EQ(m.staccato, 1);
    EXPECT_EQ(m.accent, 1);
    EXPECT_EQ(m.beamStarts, 1);
    m = readNotationMarks("4c^^;");
    EXPECT_EQ(m.accent, 0);
    EXPECT_EQ(m.strongAccent, 1);
    EXPECT_EQ(m.fermata, 1);
    // 'y' after a mark hides it; "yy" hides the note.
    m = readNotationMarks("4c'y;y^y");
    EXPECT_EQ(m.staccato + m.fermata + m.accent, 0);
    EXPECT_FALSE(m.hidden);
    EXPECT_TRUE(readNotationMarks("4cyy").hidden);
    m = readNotationMarks("8qqc/");
    EXPECT_TRUE(m.grace);
    EXPECT_TRUE(m.graceSlash);
    EXPECT_EQ(m.stem, 1);
    EXPECT_FALSE(readNotationMarks("8qc").graceSlash);
    EXPECT_TRUE(readNotationMarks("8Pc").grace);
    m = readNotationMarks("[4c_]\\JJKk");
    EXPECT_TRUE(m.tieStart && m.tieContinue && m.tieEnd);
    EXPECT_EQ(m.stem, -1);
    EXPECT_EQ(m.beamEnds, 2);
    EXPECT_EQ(m.hookForward, 1);
    EXPECT_EQ(m.hookBackward, 1);
    m = readNotationMarks("4ctTmMwWS$:~`");
    EXPECT_EQ(m.trill, 2);
    EXPECT_EQ(m.mordent, 2);
    EXPECT_EQ(m.invertedMordent, 2);
    EXPECT_EQ(m.turn, 1);
    EXPECT_EQ(m.invertedTurn, 1);
    EXPECT_EQ(m.arpeggio, 1);
    EXPECT_EQ(m.tenuto, 1);
    EXPECT_EQ(m.staccatissimo, 1);
}

TEST(Markings, Syllables)
{
    struct Case {
        const char* token;
        Syllable::Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {"la", Syllable::Single, "la"}, {"la-", Syllable::Begin, "la"}, {"-la-", Syllable::Middle, "la"},
        {"-la", Syllable::End, "la"},   {"-", Syllable::Single, "-"},
    };
    for (const Case& c : cases) {
        Syllable s = readSyllable(c.token);
        EXPECT_EQ(s.kind, c.kind) << c.token;
        EXPECT_EQ(s.text, c.text) << c.token;
    }
}
