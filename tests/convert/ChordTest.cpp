/*
 * Checks chord-quality records and the MusicConvert functions that build, name, take apart and
 * print them. Pitches are base-40 numbers, a class from 0 to 39 plus 40 for each octave, so C is 2
 * and middle c is 162. Recognition turns a set of pitches into a type, an inversion and a root;
 * the print pattern turns these into text such as maj:0:C, and the text reader turns that back
 * into fields. The pattern is shared by the whole process, so tests that change it restore it, and
 * the test for its absence needs a process of its own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "FatalTesting.h"
#include "tonaria/convert/ChordQuality.h"
#include "tonaria/convert/ChordTypes.h"
#include "tonaria/convert/ConversionTables.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/DynArray.h"
#include "tonaria/foundation/EnumerationDatum.h"

using namespace tonaria;

namespace {

DynArray<int> ints(std::initializer_list<int> values)
{
    DynArray<int> a;
    for (int v : values) {
        a.append(v);
    }
    return a;
}

// gtest can compare and print a std::vector, so a mismatch shows the whole contents of both sides.
std::vector<int> toVector(const DynArray<int>& a)
{
    return std::vector<int>(a.begin(), a.end());
}

// Restores the default print pattern when a test that changed it ends.
struct PatternGuard {
    // The destructor also runs when a test leaves early through a failed ASSERT or an exception.
    // It sets the fixed text t:i:r, not the pattern found on entry, so an inner guard would not
    // bring back the pattern of an outer one.
    ~PatternGuard() { ChordQuality::setPrintPattern("t:i:r"); }
};

// Expected values in the argument order of the ChordQuality constructor, so {106, 1, 2} reads as
// ChordQuality(106, 1, 2). A field that is not set is expected as ENUM_NONE, 32767.
struct Fields {
    int type;
    int inversion;
    int root;
};

// EXPECT lets all three fields be reported even if the first one differs. The context has to name
// the table row, because a failure is reported at a line of this helper and not in the calling
// test.
void expectFields(const ChordQuality& q, Fields f, const std::string& context)
{
    EXPECT_EQ(q.getType(), f.type) << context;
    EXPECT_EQ(q.getInversion(), f.inversion) << context;
    EXPECT_EQ(q.getRoot(), f.root) << context;
}

// Every chord type with its name and tones above the root.
struct TypeRow {
    int type;
    const char* name;
    // Base-40 distances from the root in root-position order: 11 is a minor third, 12 a major
    // third, 23 a perfect fifth. PrintedFormsReadBack also uses the length of this list as the
    // number of inversions to try.
    std::vector<int> intervals;
};

// The table is built on the first call and then shared by reference. Types 201 to 206 have the
// same intervals as basic chords, for example 203 and 114 are both {0, 12, 23, 34}, so tones alone
// cannot tell them apart.
const std::vector<TypeRow>& allTypes()
{
    static const std::vector<TypeRow> rows = {
        {101, "note", {0}},
        {103, "incmin", {0, 11}},
        {102, "incmaj", {0, 12}},
        {104, "dim", {0, 11, 22}},
        {105, "min", {0, 11, 23}},
        {106, "maj", {0, 12, 23}},
        {107, "aug", {0, 12, 24}},
        {108, "minminx5", {0, 11, 34}},
        {109, "domsevx5", {0, 12, 34}},
        {110, "fullydim", {0, 11, 22, 33}},
        {111, "halfdim", {0, 11, 22, 34}},
        {112, "minmin", {0, 11, 23, 34}},
        {113, "minmaj", {0, 11, 23, 35}},
        {114, "domsev", {0, 12, 23, 34}},
        {115, "majmaj", {0, 12, 23, 35}},
        {116, "french", {0, 12, 18, 30}},
        {117, "german", {0, 12, 23, 30}},
        {118, "italian", {0, 12, 30}},
        {201, "neopol", {0, 12, 23}},
        {202, "secdom", {0, 12, 23}},
        {203, "secdomsev", {0, 12, 23, 34}},
        {204, "secsev", {0, 11, 22}},
        {205, "secsevo", {0, 11, 22, 33}},
        {206, "secsevc", {0, 11, 22, 34}},
    };
    return rows;
}

}  // namespace

TEST(ChordQualityRecord, FieldsAndSetters)
{
    ChordQuality unset;
    expectFields(unset, {ENUM_NONE, ENUM_NONE, ENUM_NONE}, "default");

    ChordQuality q(114, 1, 25);
    expectFields(q, {114, 1, 25}, "constructed");
    ChordQuality copy = q;
    // All three fields of the copy are changed, so any state shared with q would show in the check
    // of q below.
    copy.setType(106);
    copy.setInversion(2);
    copy.setRoot(13);
    expectFields(copy, {106, 2, 13}, "copy set by number");
    expectFields(q, {114, 1, 25}, "original after the copy changed");
    copy = q;
    expectFields(copy, {114, 1, 25}, "assigned");

    // by name: a name the table does not hold sets 32767
    q.setType("halfdim");
    q.setInversion("3");
    q.setRoot("F#");
    expectFields(q, {111, 3, 20}, "set by name");
    // Type names are matched with their case, and the inversion names end at 6, so neither "Maj"
    // nor "7" is found. All fields hold valid values before these calls, which shows that a failed
    // lookup overwrites a field and does not leave it alone.
    q.setType("Maj");
    q.setInversion("7");
    q.setRoot("Ff");  // the root table spells flats with "-"
    expectFields(q, {ENUM_NONE, ENUM_NONE, ENUM_NONE}, "unknown names");
    // B is 37 and each flat takes off one, so a double flat gives 35.
    q.setRoot("B--");
    EXPECT_EQ(q.getRoot(), 35);
}

TEST(ChordQualityRecord, FieldNames)
{
    ChordQuality q(112, 2, 13);
    EXPECT_STREQ(q.typeName(), "minmin");
    EXPECT_STREQ(q.inversionName(), "2");
    EXPECT_STREQ(q.rootName(), "E-");
    ChordQuality unset;
    EXPECT_STREQ(unset.typeName(), "X");
    EXPECT_STREQ(unset.inversionName(), "X");
    EXPECT_STREQ(unset.rootName(), "X");
    // numbers the tables do not hold have no name
    ChordQuality odd(119, 7, 5);
    // 119 follows the last basic type, 7 follows the last inversion, and 5 is the unused number
    // between C## (4) and D-- (6). An unlisted number gives an empty string, while 32767 is itself
    // an entry with the name X.
    EXPECT_STREQ(odd.typeName(), "");
    EXPECT_STREQ(odd.inversionName(), "");
    EXPECT_STREQ(odd.rootName(), "");
}

TEST(ChordTypeTable, NamesAndTonesOfEveryType)
{
    EnumerationTable& types = chordTypeNames();
    for (const TypeRow& row : allTypes()) {
        EXPECT_STREQ(types.getName(row.type), row.name) << row.type;
        EXPECT_EQ(types.getNumber(row.name), row.type) << row.name;
        // tones on the root D (8), so that the wrap past B shows
        std::vector<int> expected;
        for (int interval : row.intervals) {
            // For majmaj the last tone is 8 + 35 = 43, which the remainder brings back to 3, the
            // C# of D major.
            expected.push_back((interval + 8) % 40);
        }
        DynArray<int> tones;
        MusicConvert::chordTones(tones, ChordQuality(row.type, 0, 8));
        EXPECT_EQ(toVector(tones), expected) << row.name;
    }
    EXPECT_STREQ(types.getName(ENUM_NONE), "X");

    EnumerationTable& inversions = inversionNames();
    for (int i = 0; i <= 6; i++) {
        // With a std::string on one side, EXPECT_EQ compares the characters; between two plain
        // char pointers it would compare addresses.
        EXPECT_EQ(inversions.getName(i), std::to_string(i));
        EXPECT_EQ(inversions.getNumber(std::to_string(i).c_str()), i);
    }
    EXPECT_STREQ(inversions.getName(7), "");
    EXPECT_STREQ(inversions.getName(ENUM_NONE), "X");
}

TEST(ChordTones, ClassesOfTheRootAndQuality)
{
    struct Case {
        ChordQuality quality;
        std::vector<int> tones;
    };
    // The tones stay in chord order and are not sorted. On G the intervals 0, 12, 23, 34 give 25,
    // 37, 48, 59, and taking off the octave leaves 25, 37, 8, 19. A root with an octave is reduced
    // as well: 162 counts as class 2.
    const Case cases[] = {
        {ChordQuality(114, 0, 25), {25, 37, 8, 19}},
        {ChordQuality(114, 3, 25), {25, 37, 8, 19}},  // the inversion does not matter
        {ChordQuality(116, 0, 30), {30, 2, 8, 20}},
        {ChordQuality(106, 0, 162), {2, 14, 25}},     // a root with an octave
        {ChordQuality(101, -1, 39), {39}},
        {ChordQuality(110, 0, 37), {37, 8, 19, 30}},
    };
    for (const Case& c : cases) {
        // Six elements are more than any tone list here has, so values left over from before would
        // show up at the end.
        DynArray<int> out = ints({99, 98, 97, 96, 95, 94});  // old contents are replaced
        MusicConvert::chordTones(out, c.quality);
        EXPECT_EQ(toVector(out), c.tones) << c.quality;
        EXPECT_EQ(toVector(c.quality.tones()), c.tones) << c.quality;
    }
}

TEST(ChordTones, UnknownTypeWarnsAndKeepsTheRoot)
{
    // Type 100 is what qualityFromPitches gives for an empty set of pitches, and ENUM_NONE is the
    // type of a default record, so both can turn up in real records without having a tone list.
    for (int type : {999, 100, ENUM_NONE}) {
        testing::internal::CaptureStderr();
        DynArray<int> out = ints({1, 2, 3});
        MusicConvert::chordTones(out, ChordQuality(type, 0, 25));
        DynArray<int> fromRecord = ChordQuality(type, 0, 25).tones();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(toVector(out), std::vector<int>{25}) << type;
        EXPECT_EQ(toVector(fromRecord), std::vector<int>{25}) << type;
        std::string line = "Error: unknown type of chord quality: " + std::to_string(type) + "\n";
        // The static function and the record's tones() each write the warning once, so the
        // captured text holds the same line twice.
        EXPECT_EQ(err, line + line);
    }
}

TEST(ChordTypeFromStack, RecognisedAndUnrecognisedStacks)
{
    struct Case {
        std::vector<int> classes;
        int type;
    };
    // The classes have to arrive in root position, lowest first: {14, 25, 42} holds the tones of C
    // major from E upward, but its distances 11 and 28 match no type. Where several types share
    // the same intervals the basic one is returned, so {2, 14, 25} is 106 and not 201 or 202.
    const Case cases[] = {
        {{2}, 101},
        {{2, 13}, 103},
        {{2, 14}, 102},
        {{2, 13, 24}, 104},
        {{2, 13, 25}, 105},
        {{2, 14, 25}, 106},
        {{2, 14, 26}, 107},
        {{2, 13, 36}, 108},
        {{2, 14, 36}, 109},
        {{2, 13, 24, 35}, 110},
        {{2, 13, 24, 36}, 111},
        {{2, 13, 25, 36}, 112},
        {{2, 13, 25, 37}, 113},
        {{2, 14, 25, 36}, 114},
        {{2, 14, 25, 37}, 115},
        {{25, 37, 48, 59}, 114},  // G B d f, the upper tones an octave up
        // only the intervals above the first class count
        {{14, 25, 42}, ENUM_NONE},
        {{2, 25}, ENUM_NONE},
        {{2, 14, 20, 32}, ENUM_NONE},  // augmented sixths are not recognised
        {{2, 14, 32}, ENUM_NONE},
        {{2, 14, 25, 36, 47}, ENUM_NONE},
        {{2, 13, 24, 35, 46}, ENUM_NONE},
        {{}, ENUM_NONE},
    };
    for (const Case& c : cases) {
        DynArray<int> stack;
        for (int v : c.classes) {
            stack.append(v);
        }
        EXPECT_EQ(MusicConvert::chordTypeFromStack(stack), c.type) << testing::PrintToString(c.classes);
    }
}

TEST(QualityFromPitches, RootPositionsInversionsAndUnrecognisedSets)
{
    struct Case {
        std::vector<int> pitches;
        const char* printed;
        Fields fields;
    };
    // The inversion is the place of the bass in the root-position stack. For {174, 185, 202} the
    // classes are 14, 25 and 2; they stack in thirds as 2, 14, 25, which is C major, and the bass
    // 14 is the second tone, so the inversion is 1. A single class has no inversion and gets -1.
    const Case cases[] = {
        {{162, 174, 185}, "maj:0:C", {106, 0, 2}},          // c e g
        {{174, 185, 202}, "maj:1:C", {106, 1, 2}},          // e g cc
        {{185, 202, 214}, "maj:2:C", {106, 2, 2}},          // g cc ee
        {{185, 174, 162}, "maj:0:C", {106, 0, 2}},          // order does not matter
        {{145, 157, 168, 179}, "domsev:0:G", {114, 0, 25}},  // G B d f
        {{179, 185, 197, 208}, "domsev:3:G", {114, 3, 25}},  // f g b dd
        {{157, 168, 179, 191}, "halfdim:0:B", {111, 0, 37}},
        {{157, 168, 179, 190}, "fullydim:0:B", {110, 0, 37}},
        {{190, 197, 208, 219}, "fullydim:3:B", {110, 3, 37}},  // a- b dd ff
        {{162, 173, 185}, "min:0:C", {105, 0, 2}},
        {{162, 173, 184}, "dim:0:C", {104, 0, 2}},
        {{162, 174, 186}, "aug:0:C", {107, 0, 2}},
        {{162, 174}, "incmaj:0:C", {102, 0, 2}},
        {{174, 202}, "incmaj:1:C", {102, 1, 2}},
        {{174, 185}, "incmin:0:E", {103, 0, 14}},
        {{162, 174, 196}, "domsevx5:0:C", {109, 0, 2}},
        {{162, 173, 196}, "minminx5:0:C", {108, 0, 2}},
        {{162, 174, 185, 197}, "majmaj:0:C", {115, 0, 2}},
        {{162, 173, 185, 197}, "minmaj:0:C", {113, 0, 2}},
        {{191, 202, 214, 225}, "minmin:0:A", {112, 0, 31}},
        {{162}, "note::C", {101, -1, 2}},
        {{162, 202, 82}, "note::C", {101, -1, 2}},            // octaves of one class
        {{162, 174, 185, 202, 214}, "maj:0:C", {106, 0, 2}},  // doubled tones
        {{-9999, 174, -9999, 185, 202}, "maj:1:C", {106, 1, 2}},  // rests are dropped
        {{-12000, 162}, "note::C", {101, -1, 2}},
        // The bass is the lowest base-40 number: B#3 (158) lies below c (162).
        {{158, 174, 185}, "X:X:X", {ENUM_NONE, ENUM_NONE, ENUM_NONE}},
        {{161, 173, 184}, "maj:0:C-", {106, 0, 1}},  // c- e- g-
        {{145, 162, 174, 179}, "X:X:X", {ENUM_NONE, ENUM_NONE, ENUM_NONE}},  // G c e f
        {{162, 185}, "X:X:X", {ENUM_NONE, ENUM_NONE, ENUM_NONE}},  // a bare fifth
        {{162, 174, 180, 192}, "X:X:X", {ENUM_NONE, ENUM_NONE, ENUM_NONE}},  // French sixth
        {{162, 168, 174, 179, 185}, "X:X:X", {ENUM_NONE, ENUM_NONE, ENUM_NONE}},
        {{}, "::", {100, 32766, 32766}},
        {{-9999, -9999}, "::", {100, 32766, 32766}},
    };
    for (const Case& c : cases) {
        DynArray<int> pitches;
        for (int v : c.pitches) {
            pitches.append(v);
        }
        std::string context = testing::PrintToString(c.pitches);
        ChordQuality q = MusicConvert::qualityFromPitches(pitches);
        // Two kinds of failure stay distinct: a set that is not recognised gives 32767 in all
        // fields, while a set with no pitches left after dropping rests gives 100, 32766, 32766.
        expectFields(q, c.fields, context);
        // This text depends on the shared pattern and holds while that is t:i:r or has not been
        // installed yet. A test that left another pattern behind would make these rows fail.
        EXPECT_EQ(q.formatText(), c.printed) << context;
    }
}

TEST(InversionOfTone, PositionInTheToneList)
{
    // The arguments are type, tone and root, and the last two are both plain base-40 numbers, so
    // swapping them would still compile.
    EXPECT_EQ(MusicConvert::inversionOfTone(106, 2, 2), 0);
    EXPECT_EQ(MusicConvert::inversionOfTone(106, 14, 2), 1);
    // 185 is 4 * 40 + 25, so the octave drops out and G is found as the third tone, index 2.
    EXPECT_EQ(MusicConvert::inversionOfTone(106, 185, 2), 2);  // a tone with an octave
    EXPECT_EQ(MusicConvert::inversionOfTone(114, 19, 25), 3);
    EXPECT_EQ(MusicConvert::inversionOfTone(116, 20, 30), 3);  // F# in the French sixth on A-
    EXPECT_EQ(MusicConvert::inversionOfTone(101, 14, 2), -1);  // a note has no inversion
    // 999 is class 39, which is far from the root 2, yet for a note the answer is -1 and not the
    // fatal error that a chord gives.
    EXPECT_EQ(MusicConvert::inversionOfTone(101, 999, 2), -1);

    // Tones are matched by their spelling: 15 is E#, only one above the chord's E at 14, and is
    // still refused.
    EXPECT_FATAL(MusicConvert::inversionOfTone(106, 15, 2), Stream::Error,
                 "Error: Note: E# is not in chord maj with root C");
    // The message names the class without its octave, so 186 is reported as G#, class 26.
    EXPECT_FATAL(MusicConvert::inversionOfTone(114, 186, 25), Stream::Error,
                 "Error: Note: G# is not in chord domsev with root G");
}

TEST(BassOfQuality, ToneAtTheInversion)
{
    EXPECT_EQ(MusicConvert::bassOfQuality(ChordQuality(106, 0, 2)), 2);
    EXPECT_EQ(MusicConvert::bassOfQuality(ChordQuality(106, 1, 2)), 14);
    // The seventh of G is 25 + 34 = 59, which less an octave is 19, the F. The next check reaches
    // the same class from B, as 37 + 22 = 59.
    EXPECT_EQ(MusicConvert::bassOfQuality(ChordQuality(114, 3, 25)), 19);
    EXPECT_EQ(ChordQuality(110, 2, 37).bassPitch(), 19);
    // a single note (inversion -1) stands on its root
    EXPECT_EQ(MusicConvert::bassOfQuality(ChordQuality(101, -1, 25)), 25);
    // Inversion -1 means the root for a chord of several tones too, not just for a note.
    EXPECT_EQ(ChordQuality(106, -1, 2).bassPitch(), 2);

    // past the tone list: the array's own failure
    EXPECT_FATAL(MusicConvert::bassOfQuality(ChordQuality(106, 3, 2)), Stream::Error,
                 "Error: accessing invalid array location 3 Maximum is 2");
    // An inversion that was never set has no special case as -1 has: 32767 goes to the tone list
    // as an index and fails there.
    EXPECT_FATAL(ChordQuality(114, ENUM_NONE, 25).bassPitch(), Stream::Error,
                 "Error: accessing invalid array location 32767 Maximum is 3");
}

TEST(ChordQualityPrint, DefaultPatternForms)
{
    struct Case {
        ChordQuality quality;
        const char* printed;
    };
    // Empty fields keep their colons, so the position of what remains still shows: type 999 and
    // root 5 have no names, and only the inversion is left in ":0:".
    const Case cases[] = {
        {ChordQuality(106, 0, 2), "maj:0:C"},
        {ChordQuality(114, 1, 25), "domsev:1:G"},
        {ChordQuality(101, -1, 25), "note::G"},
        {ChordQuality(101, 2, 25), "note::G"},  // never an inversion for a note
        {ChordQuality(), "X:X:X"},
        {ChordQuality(100, 32766, 32766), "::"},
        {ChordQuality(106, 1, 13), "maj:1:E-"},
        {ChordQuality(999, 0, 5), ":0:"},
    };
    for (const Case& c : cases) {
        std::ostringstream viaPrint;
        c.quality.print(viaPrint);
        EXPECT_EQ(viaPrint.str(), c.printed);
        std::ostringstream viaInsertion;
        // The bar placed directly after the record shows that the insertion returns the stream and
        // adds no newline or padding.
        viaInsertion << c.quality << '|';
        EXPECT_EQ(viaInsertion.str(), std::string(c.printed) + "|");
        EXPECT_EQ(c.quality.formatText(), c.printed);
        char buffer[32];
        // The filler makes untouched bytes visible. "maj:0:C" takes seven characters and a
        // terminator, bytes 0 to 7, so byte 8 must still be '#'.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(c.quality.formatText(buffer), buffer);
        EXPECT_STREQ(buffer, c.printed);
        // nothing is written past the terminator
        EXPECT_EQ(buffer[std::strlen(c.printed) + 1], '#');
    }
}

TEST(ChordQualityPrint, BoundedBufferIsCutToFit)
{
    ChordQuality q(114, 1, 25);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The size includes the terminator: 4 leaves room for three characters, and 1 leaves room for
    // the terminator alone, which gives an empty string.
    EXPECT_STREQ(q.formatText(buffer, 4), "dom");
    EXPECT_EQ(buffer[4], '#');
    EXPECT_STREQ(q.formatText(buffer, 1), "");
    // The calls above have written to the start of the buffer, so it is filled again. With size 0
    // not even a terminator may be stored, and buffer[0] keeps its filler.
    std::memset(buffer, '#', sizeof buffer);
    q.formatText(buffer, 0);
    EXPECT_EQ(buffer[0], '#');
    char roomy[16];
    EXPECT_STREQ(q.formatText(roomy, sizeof roomy), "domsev:1:G");
}

TEST(ChordQualityPrint, PatternChanges)
{
    // The pattern is static, so without the guard the later tests in this process would print with
    // the last pattern set here.
    PatternGuard restore;
    ChordQuality::setPrintPattern("r t");
    EXPECT_STREQ(ChordQuality::printPattern(), "r t");
    EXPECT_EQ(ChordQuality(106, 0, 2).formatText(), "C maj");
    // a later default construction keeps the changed pattern
    ChordQuality later;
    EXPECT_STREQ(ChordQuality::printPattern(), "r t");
    EXPECT_EQ(later.formatText(), "X X");

    // The letters t, i and r are replaced wherever they stand and as often as they occur; the
    // other characters used here are copied unchanged.
    ChordQuality::setPrintPattern("[tt/i] (r)");
    EXPECT_EQ(ChordQuality(114, 2, 25).formatText(), "[domsevdomsev/2] (G)");
    EXPECT_EQ(ChordQuality(101, -1, 20).formatText(), "[notenote/] (F#)");
    // An empty pattern is not the same as an absent one: it prints nothing, while a record printed
    // before any pattern exists still comes out in the t:i:r form.
    ChordQuality::setPrintPattern("");
    EXPECT_EQ(ChordQuality(106, 0, 2).formatText(), "");

    // the pattern is copied
    std::string pattern = "i-r";
    ChordQuality::setPrintPattern(pattern.c_str());
    // If only the pointer were kept, this change would turn the pattern into "t-r" and the output
    // into "maj-D".
    pattern[0] = 't';
    EXPECT_EQ(ChordQuality(106, 2, 8).formatText(), "2-D");
}

// Runs in a fresh process: the shared pattern only appears with the first
// default construction.
TEST(ChordQualityPrint, PatternAbsentUntilFirstDefaultConstruction)
{
    // "threadsafe" starts the child afresh instead of forking this process,
    // whose earlier tests have long installed the pattern.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failures recorded by gtest in the child would not reach the parent, so the child collects
    // its findings as text and reports through its exit code. The statement has to end the process
    // itself, and the empty expression at the end accepts any error output.
    EXPECT_EXIT(
        {
            std::string problems;
            if (ChordQuality::printPattern() != nullptr) {
                problems += "pattern present at start; ";
            }
            ChordQuality built(106, 0, 2);
            ChordQuality copied = built;
            if (ChordQuality::printPattern() != nullptr) {
                problems += "pattern set by a non-default construction; ";
            }
            if (copied.formatText() != "maj:0:C") {
                // No pattern exists yet at this point, and a record must still print as type,
                // inversion and root.
                problems += "printing without a pattern gave " + copied.formatText() + "; ";
            }
            ChordQuality first;
            const char* pattern = ChordQuality::printPattern();
            if (pattern == nullptr || std::string(pattern) != "t:i:r") {
                // The null test comes first because building a std::string from a null pointer is
                // undefined.
                problems += "no t:i:r after the first default construction; ";
            }
            std::fputs(problems.c_str(), stderr);
            std::exit(problems.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(QualityFromText, FieldsInAnyOrder)
{
    struct Case {
        const char* text;
        Fields fields;
    };
    // A field is recognised by the names it matches, not by its position, so "C:maj" gives root 2
    // and type 106. Neighbouring colons act as one separator: "::maj:::3::" has just the fields
    // maj and 3. A part that the text does not mention comes back as 32767.
    const Case cases[] = {
        {"maj:0:C", {106, 0, 2}},
        {"maj:1:E-", {106, 1, 13}},
        {"C:maj", {106, ENUM_NONE, 2}},
        {"maj:min", {105, ENUM_NONE, ENUM_NONE}},  // the later type wins
        {"maj:0:C:extra", {106, 0, 2}},            // a fourth field is not read
        {"note::G", {101, ENUM_NONE, 25}},
        {"::maj:::3::", {106, 3, ENUM_NONE}},
        {"6:F##", {ENUM_NONE, 6, 21}},
        {"X:X:X", {ENUM_NONE, ENUM_NONE, ENUM_NONE}},  // "X" is read as a type
        {"R", {ENUM_NONE, ENUM_NONE, -9999}},
        {"", {ENUM_NONE, ENUM_NONE, ENUM_NONE}},
        {"::", {ENUM_NONE, ENUM_NONE, ENUM_NONE}},
    };
    for (const Case& c : cases) {
        expectFields(MusicConvert::qualityFromText(c.text), c.fields, c.text);
        EXPECT_EQ(MusicConvert::typeFromText(c.text), c.fields.type) << c.text;
        EXPECT_EQ(MusicConvert::inversionFromText(c.text), c.fields.inversion) << c.text;
        EXPECT_EQ(MusicConvert::rootFromText(c.text), c.fields.root) << c.text;
        // The record starts with 1, 2, 3 so that parts missing from the text must be reset: after
        // "C:maj" the inversion is 32767 and not the old 2.
        ChordQuality q(1, 2, 3);
        q.setFromText(c.text);
        expectFields(q, c.fields, std::string("setFromText ") + c.text);
    }
}

TEST(QualityFromText, UnknownFieldIsFatal)
{
    // Unlike setType, setInversion and setRoot, which store 32767 for an unknown name, the text
    // reader stops with an error.
    EXPECT_FATAL(MusicConvert::qualityFromText("Maj"), Stream::Error,
                 "Error: unknown chord value: Maj");
    EXPECT_FATAL(MusicConvert::qualityFromText("maj:7:C"), Stream::Error,
                 "Error: unknown chord value: 7");
    // The type is already found in the first field, yet the later field is checked as well, so
    // asking for one part still requires the text to be valid.
    EXPECT_FATAL(MusicConvert::typeFromText("maj::Ef"), Stream::Error,
                 "Error: unknown chord value: Ef");
    // Only colons separate fields, so text with spaces is looked up as one name and quoted whole
    // in the message.
    EXPECT_FATAL(MusicConvert::rootFromText("maj 0 C"), Stream::Error,
                 "Error: unknown chord value: maj 0 C");
    ChordQuality q;
    EXPECT_FATAL(q.setFromText("dom7:0:G"), Stream::Error, "Error: unknown chord value: dom7");
}

TEST(QualityFromText, PrintedFormsReadBack)
{
    PatternGuard restore;
    // The reader splits at colons, so the round trip needs this pattern whatever an earlier test
    // has left.
    ChordQuality::setPrintPattern("t:i:r");
    for (const TypeRow& row : allTypes()) {
        // C, E-, F#, B## and C-- cover natural, sharp and flat spellings as well as both ends of
        // the class range, 39 and 0.
        for (int root : {2, 13, 20, 39, 0}) {
            int inversions = static_cast<int>(row.intervals.size());
            for (int inversion = 0; inversion < inversions; inversion++) {
                ChordQuality q(row.type, inversion, root);
                std::string text = q.formatText();
                ChordQuality back = MusicConvert::qualityFromText(text.c_str());
                // a note prints no inversion, so none comes back
                int expectedInversion = row.type == CHORD_NOTE ? ENUM_NONE : inversion;
                expectFields(back, {row.type, expectedInversion, root}, text);
            }
        }
    }
}
