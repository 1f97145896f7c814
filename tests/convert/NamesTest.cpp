#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FatalTesting.h"
#include "tonaria/convert/ConversionTables.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/DynArray.h"
#include "tonaria/foundation/EnumerationDatum.h"

using namespace tonaria;

namespace {

std::vector<int> toVector(const DynArray<int>& a)
{
    return std::vector<int>(a.begin(), a.end());
}

}  // namespace

TEST(MeterText, BeatsAreTheNumeratorAfterTheMarker)
{
    struct Case {
        const char* meter;
        double beats;
    };
    const Case cases[] = {
        {"M3/4", 3},  {"M12/8", 12}, {"M6/8", 6},
        {"*M3/4", 0},  // the numerator is read from the second character on
        {"M 5/4", 5},  // leading white space is allowed
        {"M/4", 0},    {"M", 0},     {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MusicConvert::beatsFromMeter(c.meter), c.beats) << c.meter;
    }
}

TEST(MeterText, BeatDurationIsTheDenominatorAsARhythm)
{
    struct Case {
        const char* meter;
        double duration;
    };
    const Case cases[] = {
        {"M3/4", 1.0}, {"M6/8", 0.5},   {"M3/8", 0.5}, {"M2/2", 2.0},
        {"M3/1", 4.0}, {"M9/16", 0.25}, {"M4/0", 8.0},  // 0 is the breve
        {"M3/4.", 1.5},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(MusicConvert::beatDurationFromMeter(c.meter), c.duration) << c.meter;
    }
}

TEST(MeterText, AdditiveAndMalformedMetersAreFatal)
{
    EXPECT_FATAL(MusicConvert::beatsFromMeter("M2+3/8"), Stream::Error,
                 "Error: cannot handle time signature: M2+3/8 yet.");
    EXPECT_FATAL(MusicConvert::beatDurationFromMeter("M3"), Stream::Error,
                 "Error: poorly formed time signature: M3");
    EXPECT_FATAL(MusicConvert::beatDurationFromMeter(""), Stream::Error,
                 "Error: poorly formed time signature: ");
}

TEST(ClefName, SignAndLineCodes)
{
    struct Case {
        int code;
        const char* name;
    };
    const Case cases[] = {
        {4, "G2"},   {22, "F4"},  {12, "C4"},  {34, "Gv2"}, {64, "G^2"}, {10, "CX"},
        {25, "F1"},  {40, "CvX"}, {85, "F^1"}, {0, "GX"},   {71, "C^5"}, {53, "Fv3"},
        {13, "C3"},  {75, "C^1"}, {80, "F^X"},
        // codes without a name
        {6, "X"},    {9, "X"},    {86, "X"},   {90, "X"},   {100, "X"},  {-1, "X"},
        {-10, "X"}, {-4, "X"},
    };
    for (const Case& c : cases) {
        char buffer[8];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_STREQ(MusicConvert::clefNameFromCode(buffer, c.code), c.name) << c.code;
        // the longest name and its terminator fit in four bytes
        EXPECT_EQ(buffer[4], '#') << c.code;
    }
}

TEST(TranspositionText, TonicMovesByLetterStepsAndAccidental)
{
    struct Case {
        int interval;
        int signature;
        const char* text;
    };
    const Case cases[] = {
        {23, 0, "d4c0"},    // C up a fifth to G
        {-23, 0, "d-4c0"},  // C down a fifth to F
        {5, 1, "d1c-1"},    // G up a minor second to A-
        {18, 0, "d3c1"},    // C up an augmented fourth to F#
        {6, 0, "d1c0"},
        {-6, 0, "d-1c-1"},  // C down a major second to B-
        {0, -7, "d0c0"},
        {0, 5, "d0c0"},
        {40, 0, "d0c0"},    // an octave keeps letter and accidental
        {-40, 0, "d-7c0"},
        {1, -7, "d0c1"},    // C- up an augmented unison to C
        {-1, 7, "d-7c-1"},  // C# down to C
        {17, 6, "d3c-1"},   // F# up a fourth to B
        {3, 0, "d0c0"},     // C## is no key's tonic: counted as C
        {23, 9, "d4c0"},    // signatures outside -7..7 count as C major
        {23, -8, "d4c0"},
        {-400, 0, "d-7c0"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_STREQ(MusicConvert::transpositionText(buffer, c.interval, c.signature), c.text)
            << "interval " << c.interval << " signature " << c.signature;
        EXPECT_EQ(buffer[7], '#');
    }
}

TEST(ScaleFromKey, ModesGiveTheSevenClasses)
{
    struct Case {
        int tonic;
        int mode;
        std::vector<int> classes;
    };
    const std::vector<int> cMajor = {2, 8, 14, 19, 25, 31, 37};
    const std::vector<int> aMinor = {31, 37, 2, 8, 14, 19, 25};
    const Case cases[] = {
        {162, 101, cMajor},
        {2, 101, cMajor},
        {2, 201, cMajor},
        {31, 102, aMinor},
        {191, 206, aMinor},
        {31, 103, {31, 37, 2, 8, 14, 19, 26}},
        {161, 101, {1, 7, 13, 18, 24, 30, 36}},  // C- major
        {20, 103, {20, 26, 31, 37, 3, 8, 15}},   // F# harmonic minor: E#
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toVector(MusicConvert::scaleFromKey(c.tonic, c.mode)), c.classes)
            << "tonic " << c.tonic << " mode " << c.mode;
    }
}

TEST(ScaleFromKey, UnknownModeWarnsAndGivesNoClasses)
{
    for (int mode : {104, 0, 202, -101}) {
        testing::internal::CaptureStderr();
        DynArray<int> scale = MusicConvert::scaleFromKey(2, mode);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(scale.getSize(), 0) << mode;
        EXPECT_EQ(err, "unknown mode: " + std::to_string(mode) + "\n");
    }
}

TEST(IntervalNames, SimpleIntervalsBothWays)
{
    struct Case {
        const char* name;
        int number;
    };
    const Case simple[] = {
        {"dim2", 4},   {"min2", 5},  {"maj2", 6},  {"aug2", 7},  {"dim3", 10}, {"min3", 11},
        {"maj3", 12},  {"aug3", 13}, {"dim4", 16}, {"per4", 17}, {"aug4", 18}, {"dim5", 22},
        {"per5", 23},  {"aug5", 24}, {"dim6", 27}, {"min6", 28}, {"maj6", 29}, {"aug6", 30},
        {"dim7", 33},  {"min7", 34}, {"maj7", 35}, {"aug7", 36}, {"dim8", 39}, {"per8", 40},
        {"aug8", 41},
    };
    EnumerationTable& names = intervalNames();
    for (const Case& c : simple) {
        // the simple form and its two compound forms, an octave apart each
        const std::string compound[3] = {c.name, std::string(c.name) + "+8va",
                                         std::string(c.name) + "+15ma"};
        for (int octave = 0; octave < 3; octave++) {
            int number = c.number + 40 * octave;
            EXPECT_EQ(names.getName(number), compound[octave]) << number;
            EXPECT_EQ(names.getNumber(compound[octave].c_str()), number) << compound[octave];
        }
    }
    // unisons have no compound forms; octaves are degree 8 throughout
    const Case unisons[] = {{"dim1", -1}, {"per1", 0}, {"aug1", 1}};
    for (const Case& c : unisons) {
        EXPECT_STREQ(names.getName(c.number), c.name);
        EXPECT_EQ(names.getNumber(c.name), c.number);
        EXPECT_EQ(names.getNumber((std::string(c.name) + "+8va").c_str()), ENUM_NONE);
    }
    EXPECT_STREQ(names.getName(80), "per8+8va");
    EXPECT_STREQ(names.getName(120), "per8+15ma");
}

TEST(IntervalNames, RestNoneAndGaps)
{
    EnumerationTable& names = intervalNames();
    EXPECT_STREQ(names.getName(-9999), "R");
    EXPECT_EQ(names.getNumber("R"), -9999);
    EXPECT_STREQ(names.getName(ENUM_NONE), "Error");
    EXPECT_EQ(names.getNumber("Error"), ENUM_NONE);
    // numbers between the spellings name nothing
    for (int gap : {2, 3, 8, 9, 42, 43, 122, 160, -2}) {
        EXPECT_STREQ(names.getName(gap), "") << gap;
    }
    for (const char* unknown : {"PER5", "per9", "maj3+22ma", "per5 ", "", "r"}) {
        EXPECT_EQ(names.getNumber(unknown), ENUM_NONE) << unknown;
        EXPECT_FALSE(names.hasName(unknown)) << unknown;
    }
    EXPECT_TRUE(names.hasName("maj3+8va"));
}
