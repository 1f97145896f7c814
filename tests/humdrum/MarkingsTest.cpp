/*
 * Checks the functions that read single Humdrum tokens and reference records, and one that gathers
 * the parts of a whole score. Most tests walk a table that pairs an input with its expected
 * result, and SCOPED_TRACE or a streamed message names the input when a check fails. ASSERT checks
 * guard what follows them, such as the values of a result that may be absent, while EXPECT checks
 * let the other cases go on. The tests share no state, so they can run in whatever order, and a
 * new case is usually one more row.
 */
#include <gtest/gtest.h>

#include <optional>

#include <string>

#include "HumdrumTestUtil.h"
#include "tonaria/humdrum/Markings.h"

using namespace tonaria;

// Each token is read under both rules. Strictly, the numerator must be followed at once by the
// '/', so "*M3x/4" fails, while text after the denominator, as in "*M12/16x", is accepted.
// Loosely, "*M3x/4" gives 3 and 4. Neither rule accepts a missing or zero denominator, or a second
// 'M'.
TEST(Markings, MeterMarkingStrictAndLoose)
{
    struct Case {
        const char* token;
        bool strict;  // a meter when read strictly
        bool loose;   // a meter when read loosely
        // Compared only when the token is accepted; rejected rows hold 0 as filler.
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
            // Set anew for each reading, so that numbers left by the strict reading cannot make a
            // loose one pass.
            long long top = 0;
            long long bottom = 0;
            ASSERT_EQ(readMeterMarking(c.token, text, top, bottom), expected);
            // What a refused token leaves in top and bottom is not checked, so callers should not
            // rely on it.
            if (expected) {
                EXPECT_EQ(top, c.top);
                EXPECT_EQ(bottom, c.bottom);
            }
        }
    }
}

// Both readers see every token, which also shows that they exclude each other: a quote after "*I"
// makes the rest a name, and other text makes it a code. A quote with nothing after it is an empty
// name, not a null one, while a bare "*I" gives null from both.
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
        // Presence is compared before the text. These checks do not stop the test, so the
        // conditions below keep a mismatch in presence from being reported a second time as a
        // mismatch in text.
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

// Number and style are read independently from the same token. "=7:|!" gives 7 and LightHeavy, so
// the repeat colon does not alter the style, and in "=3a" the letter alters neither result. A
// number too large for an int, as in "=99999999999", counts as no number instead of being cut to
// fit.
TEST(Markings, BarlineNumbersAndStyles)
{
    struct Case {
        const char* token;
        // Optional because no plain int could stand for "no number": "=-2" shows that negative
        // numbers are read as well.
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
        // Comparing optionals covers both situations at once: two empty ones are equal, and an
        // empty one never equals a number.
        EXPECT_EQ(barlineNumber(c.token), c.number);
        EXPECT_EQ(barlineStyleOf(c.token), c.style);
    }
}

TEST(Markings, ClefsKeysOttavasStaves)
{
    struct ClefCase {
        const char* token;
        // When false, the fields below are filler and are not compared.
        bool clef;
        char sign;
        // The staff line, or 0 when the token gives none, as in "*clefG".
        int line;
        // Octave shift written between sign and line: 'v' gives -1 and '^' gives 1.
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
    // Sharps count upwards and flats downwards, so two sharps give 2 and three flats give -3.
    // Empty brackets are a real signature of 0, which must stay distinct from the empty result for
    // a token of another type.
    EXPECT_EQ(keySignatureFifths("*k[f#c#]"), 2);
    EXPECT_EQ(keySignatureFifths("*k[b-e-a-]"), -3);
    EXPECT_EQ(keySignatureFifths("*k[]"), 0);
    EXPECT_EQ(keySignatureFifths("*clefG2"), std::nullopt);
    EXPECT_EQ(readMeterSymbol("*met(c)"), MeterSymbol::Common);
    EXPECT_EQ(readMeterSymbol("*met(c|)"), MeterSymbol::Cut);
    EXPECT_EQ(readMeterSymbol("*met(C|)"), MeterSymbol::Cut);
    EXPECT_EQ(readMeterSymbol("*met(O)"), std::nullopt);
    // The sign gives the direction and the size the number of octaves. The 'X' form, which ends a
    // shift, is still a reading, with 0 octaves, while an incomplete "*8v" gives no reading at
    // all.
    EXPECT_EQ(readOttava("*8va")->octaves, 1);
    EXPECT_EQ(readOttava("*8ba")->octaves, -1);
    EXPECT_EQ(readOttava("*15ma")->octaves, 2);
    EXPECT_EQ(readOttava("*X8va")->octaves, 0);
    EXPECT_FALSE(readOttava("*8v"));
    std::optional<StaffMarking> two = readStaffMarking("*staff1/2");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->first, 1);
    EXPECT_EQ(two->last, 2);
    // A single staff is a range of one, so last repeats the number.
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
    // The doubled sign is one strong accent and must not be counted as two plain ones as well.
    m = readNotationMarks("4c^^;");
    EXPECT_EQ(m.accent, 0);
    EXPECT_EQ(m.strongAccent, 1);
    EXPECT_EQ(m.fermata, 1);
    // 'y' after a mark hides it; "yy" hides the note.
    m = readNotationMarks("4c'y;y^y");
    EXPECT_EQ(m.staccato + m.fermata + m.accent, 0);
    // The three single 'y's each belong to the mark before them; they do not add up to the "yy"
    // that hides a note.
    EXPECT_FALSE(m.hidden);
    EXPECT_TRUE(readNotationMarks("4cyy").hidden);
    m = readNotationMarks("8qqc/");
    EXPECT_TRUE(m.grace);
    EXPECT_TRUE(m.graceSlash);
    EXPECT_EQ(m.stem, 1);
    // No '/' here, yet the slash is set: it comes from the 'q'. The '/' in the token before gave
    // the stem direction.
    EXPECT_TRUE(readNotationMarks("8qc").graceSlash);
    m = readNotationMarks("8Pc");
    EXPECT_TRUE(m.grace);
    EXPECT_FALSE(m.graceSlash);
    // The escaped backslash is one character in the token and means stem down. The tie flags are
    // independent, so one token can set all three, and "JJ" counts as two beam ends.
    m = readNotationMarks("[4c_]\\JJKk");
    EXPECT_TRUE(m.tieStart && m.tieContinue && m.tieEnd);
    EXPECT_EQ(m.stem, -1);
    EXPECT_EQ(m.beamEnds, 2);
    EXPECT_EQ(m.hookForward, 1);
    EXPECT_EQ(m.hookBackward, 1);
    // Upper and lower case of an ornament letter add to the same count, so 't' and 'T' make trill
    // 2.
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

// A hyphen at the end means that the word goes on, one at the start that it began earlier, and
// both mark a middle syllable. These hyphens are removed from the text, but a token that is just a
// hyphen keeps it and is a single syllable.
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
// The text is all that follows the first colon, with its leading blank kept. A qualified key such
// as "OMD-mod" counts too. "!!!OMD:" has an empty text, which differs from no designation; another
// key, two exclamation marks or a missing colon give none.
TEST(Markings, MovementDesignationRecords)
{
    struct Case {
        const char* line;
        const char* text;  // null: no designation
    };
    const Case cases[] = {
        {"!!!OMD: Allegretto.", " Allegretto."},
        {"!!!OMD-mod: Adagio", " Adagio"},
        {"!!!OMD:", ""},
        // The value may hold colons of its own.
        {"!!!OMD: Tempo: Lento", " Tempo: Lento"},
        {"!!!OTL: Allegro", nullptr},
        {"!!OMD: Allegro", nullptr},
        {"!!!OMD Allegro", nullptr},
        {"*MM120", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::optional<std::string_view> text = movementDesignationText(c.line);
        ASSERT_EQ(text.has_value(), c.text != nullptr);
        if (text) {
            EXPECT_EQ(*text, c.text);
        }
    }
}

// A readable metronome mark wins over words, even words before it. Its value is converted to
// quarter notes: "[eighth-dot] = 100" is 100 * 0.5 * 1.5 = 75. Failing that, the first tempo word
// decides.
TEST(Markings, DesignatedTempoOfText)
{
    using Kind = DesignatedTempo::Kind;
    struct Case {
        const char* text;
        Kind kind;
        // Quarter notes per minute for a metronome mark, beats per minute for a word, and 0 when
        // no tempo is named.
        double value;
    };
    const Case cases[] = {
        // Every note value, with "-note" and "-dot", in quarter notes.
        {"[whole] = 30", Kind::Metronome, 120.0},
        {"[half] = 60", Kind::Metronome, 120.0},
        {"[quarter] = 92.5", Kind::Metronome, 92.5},
        {"[eighth] = 144", Kind::Metronome, 72.0},
        {"[sixteenth] = 200", Kind::Metronome, 50.0},
        {"[quarter-dot] = 72", Kind::Metronome, 108.0},
        {"[half-note] = 69.", Kind::Metronome, 138.0},
        {"[half-note-dot]=40", Kind::Metronome, 120.0},
        {"[eighth-dot]   =   100", Kind::Metronome, 75.0},
        // Anywhere in the text, and before any word.
        {"Allegro moderato. M. M. [quarter] = 96.", Kind::Metronome, 96.0},
        {"(Più lento [quarter]=60.)", Kind::Metronome, 60.0},
        {"[Piano] Lento [quarter] = 52", Kind::Metronome, 52.0},
        // Forms that are no metronome mark, so the words decide.
        {"Lento [half note] = 66", Kind::Word, 56.0},
        {"Largo [quarter]. = 60", Kind::Word, 50.0},
        {"[quarter] 60", Kind::None, 0.0},
        {"[Quarter] = 60", Kind::None, 0.0},
        {"[quarter-dot-note] = 60", Kind::None, 0.0},
        {"[quarter] = .5", Kind::None, 0.0},
        {"[quarter] = 0", Kind::None, 0.0},
        // Words: case and periods do not matter, whole words only.
        {"Allegretto.", Kind::Word, 116.0},
        {"ALLEGRETTO.", Kind::Word, 116.0},
        {"Grave", Kind::Word, 40.0},
        {"Larghetto", Kind::Word, 63.0},
        {"Adagio", Kind::Word, 70.0},
        {"Andante con moto.", Kind::Word, 92.0},
        {"Andantino", Kind::Word, 100.0},
        {"Tempo di Marcia. Moderato", Kind::Word, 112.0},
        {"Poco allegro.", Kind::Word, 132.0},
        {"Molto vivace.", Kind::Word, 160.0},
        {"Vivo e risoluto", Kind::Word, 160.0},
        {"Presto", Kind::Word, 176.0},
        {"Prestissimo.", Kind::Word, 200.0},
        {"Allegrettino", Kind::None, 0.0},
        {"Vivacissimo", Kind::None, 0.0},
        {"All.o molto.", Kind::None, 0.0},
        // Letters only make words: a digit or a non-ASCII letter ends one.
        {"52. Allegro moderato.", Kind::Word, 120.0},
        {"Più lento.", Kind::Word, 56.0},
        // The two-word forms, when written with blanks between.
        {"Allegro moderato.", Kind::Word, 120.0},
        {"ALLEGRO vivace.", Kind::Word, 150.0},
        {"Allegro  Vivace molto", Kind::Word, 150.0},
        {"Allegro. Moderato", Kind::Word, 132.0},
        {"Allegro maestoso.", Kind::Word, 132.0},
        {"Allegro", Kind::Word, 132.0},
        // The first tempo word decides.
        {"Moderato. Allegro vivace", Kind::Word, 112.0},
        {"Lento. Presto", Kind::Word, 56.0},
        // No tempo named.
        {"Credo", Kind::None, 0.0},
        {"Trio.", Kind::None, 0.0},
        {"Cantabile.", Kind::None, 0.0},
        {"", Kind::None, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DesignatedTempo tempo = readDesignatedTempo(c.text);
        EXPECT_EQ(tempo.kind, c.kind);
        EXPECT_DOUBLE_EQ(tempo.value, c.value);
    }
    // A number beyond a double's range names no tempo either.
    const std::string huge = "Lento [quarter] = " + std::string(400, '9');
    // Four hundred digits exceed the largest double, about 1.8e308, so the mark is passed over and
    // "Lento" decides.
    EXPECT_EQ(readDesignatedTempo(huge).kind, DesignatedTempo::Kind::Word);
}

// A word's value counts beats, so it is multiplied by the beat's length in quarter notes. The beat
// is the meter's lower note value, or three of them when the top is 6, 9 or 12: "*M6/8" gives 132
// * 1.5 = 198, but "*M3/8" gives 132 * 0.5 = 66. "*M2/-4" reads as a meter marking, yet here it
// falls back to the quarter beat.
TEST(Markings, DesignatedTempoInTheMetersBeat)
{
    const DesignatedTempo allegro{DesignatedTempo::Kind::Word, 132.0};
    const DesignatedTempo mark{DesignatedTempo::Kind::Metronome, 108.0};
    struct Case {
        const char* meter;  // null: no meter
        double allegro;     // quarter notes per minute
    };
    const Case cases[] = {
        {nullptr, 132.0},
        {"*M4/4", 132.0},
        {"*M2/2", 264.0},
        {"*M3/8", 66.0},
        {"*M6/8", 198.0},
        {"*M9/8", 198.0},
        {"*M12/8", 198.0},
        {"*M6/4", 396.0},
        {"*M6/16", 99.0},
        {"*M3/4", 132.0},
        {"*M4/2", 264.0},
        // Not a meter: a quarter beat.
        {"*M3", 132.0},
        {"*MM120", 132.0},
        {"*M2/-4", 132.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meter != nullptr ? c.meter : "no meter");
        EXPECT_DOUBLE_EQ(designatedQuartersPerMinute(allegro, c.meter), c.allegro);
        // A metronome mark names its note value: the meter changes nothing.
        EXPECT_DOUBLE_EQ(designatedQuartersPerMinute(mark, c.meter), 108.0);
        // With no tempo named the result is exactly 0 whatever the meter, so callers can test for
        // it.
        EXPECT_EQ(designatedQuartersPerMinute(DesignatedTempo{}, c.meter), 0.0);
    }
}

// The whole token must match: a trailing blank, an extra letter or a missing asterisk gives None.
TEST(Markings, PedalMarkings)
{
    EXPECT_EQ(pedalMarkingOf("*ped"), PedalMarking::Down);
    EXPECT_EQ(pedalMarkingOf("*Xped"), PedalMarking::Up);
    for (const char* token : {"*pedp", "*Xaped", "*ped ", "*", "ped", "*X", "*Xped*"}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(pedalMarkingOf(token), PedalMarking::None);
    }
}

TEST(Markings, KernPartsOfAScore)
{
    // A piano of two staves (*part1) with a **dynam between them, split
    // and joined again, and two spines whose parts are named later; the
    // first marking of a track counts.
    const tonaria::HumdrumFileBasic file = humdrum_test::fromText(
        "**kern\t**dynam\t**kern\t**kern\t**kern\n"
        "*part1\t*part1\t*part1\t*\t*\n"
        "*^\t*\t*\t*\t*\n"
        "4c\t4e\tp\t4g\t4a\t4b\n"
        "*v\t*v\t*\t*\t*part2\t*part3\n"
        "*\t*\t*\t*part4\t*\n"
        "*-\t*-\t*-\t*-\t*-\n");
    // The **dynam spine is track 2 and is left out, so the tracks are 1, 3, 4 and 5. The split
    // piano spine stays one track and yields one entry. Track 4 is marked "*part2" and later
    // "*part4", and keeps the first.
    const std::vector<KernPart> parts = kernPartsOf(file);
    // Must stop the test on failure, because the loop below indexes the four expected pairs by the
    // size of parts.
    ASSERT_EQ(parts.size(), 4u);
    const std::pair<int, std::string_view> expected[] = {{1, "*part1"}, {3, "*part1"}, {4, "*part2"}, {5, "*part3"}};
    for (std::size_t n = 0; n < parts.size(); n++) {
        EXPECT_EQ(parts[n].track, expected[n].first);
        EXPECT_EQ(parts[n].part, expected[n].second);
    }
    // A **kern spine without a part marking is still listed, with an empty part.
    EXPECT_TRUE(kernPartsOf(humdrum_test::fromText("**kern\n4c\n*-\n"))[0].part.empty());
}
