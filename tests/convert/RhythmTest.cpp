#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <limits>
#include <string>

#include "tonaria/convert/MusicConvert.h"

namespace tonaria {
namespace {

struct DurationCase {
    const char* token;
    double duration;
};

TEST(DurationFromKern, ReciprocalNumbersAndDots)
{
    const DurationCase cases[] = {
        {"4", 1.0},       {"4.", 1.5},        {"4..", 1.75},     {"2...", 3.75},
        {"8", 0.5},       {"16e-", 0.25},     {"1", 4.0},        {"3", 4.0 / 3},
        {"6", 2.0 / 3},   {"12", 1.0 / 3},    {"20", 0.2},       {"10", 0.4},
        {"8.cc#", 0.75},  {"c4", 1.0},        {"cc", 0.0},       {"", 0.0},
        {".", 0.0},       {"=1", 4.0},        {"64LL", 0.0625},  {"4%", 1.0},
    };
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_DOUBLE_EQ(MusicConvert::durationFromKern(c.token), c.duration);
    }
}

// Zeros written alone are the long notes; a zero next to any other digit is
// still a breve, whatever the other digit.
TEST(DurationFromKern, LongNotes)
{
    const DurationCase cases[] = {
        {"0", 8.0},    {"0.", 12.0},  {"00", 16.0}, {"00.", 24.0}, {"000", 32.0},
        {"000.", 48.0}, {"0000", 32.0}, {"0c1", 8.0}, {"00c1", 8.0}, {"0r", 8.0},
        {"0c 00e", 16.0}, {"0c 4e", 8.0},
    };
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_DOUBLE_EQ(MusicConvert::durationFromKern(c.token), c.duration);
    }
}

// Real encodings put the dots after the pitch and the ties; every dot of
// the first note counts, none of a later chord note does.
TEST(DurationFromKern, DotsAnywhereInTheFirstNote)
{
    const DurationCase cases[] = {
        {"4c.", 1.5},    {"2F.", 3.0},       {"4g.#", 1.5},   {"4c.]", 1.5},
        {"[8.ee-", 0.75}, {"2.c.", 3.5},     {"4c 4e.", 1.0}, {"4c. 4e", 1.5},
        {"4c. 4e.", 1.5}, {"16.cc.L", 0.4375},
    };
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_DOUBLE_EQ(MusicConvert::durationFromKern(c.token), c.duration);
    }
}

// "N%M" lasts M/N whole notes.
TEST(DurationFromKern, RationalRhythms)
{
    const DurationCase cases[] = {
        {"20%3", 0.6},   {"3%2", 8.0 / 3}, {"3%2.", 4.0},   {"3%2c", 8.0 / 3},
        {"1%3", 12.0},   {"9%2cc#", 8.0 / 9},
        // not rational: a zero on either side, or no second number
        {"3%0", 4.0 / 3}, {"0%3", 8.0}, {"3%", 4.0 / 3}, {"3%c2", 4.0 / 3},
    };
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_DOUBLE_EQ(MusicConvert::durationFromKern(c.token), c.duration);
    }
}

TEST(DurationFromKern, HugeNumbersStayTinyAndPositive)
{
    EXPECT_DOUBLE_EQ(MusicConvert::durationFromKern("4000000000000c"), 1e-12);
    // Beyond 10^18 the number saturates there.
    std::string huge(400, '9');
    EXPECT_DOUBLE_EQ(MusicConvert::durationFromKern(huge.c_str()), 4e-18);
    EXPECT_DOUBLE_EQ(MusicConvert::durationFromKern((huge + "%" + huge).c_str()), 4.0);
    // A thousand dots approach a doubled value without overflowing anything.
    std::string dots = "4c" + std::string(5000, '.');
    EXPECT_DOUBLE_EQ(MusicConvert::durationFromKern(dots.c_str()), 2.0);
}

TEST(DurationFromKoto, StrokesHalveAndDotsExtend)
{
    const DurationCase cases[] = {
        {"", 1.0},  {"7", 1.0},    {"|", 0.5},    {"||", 0.25}, {"|.", 0.75},
        {".", 1.5}, {"..", 1.75},  {"a|b.c|", 0.375},
    };
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_DOUBLE_EQ(MusicConvert::durationFromKoto(c.token), c.duration);
    }
}

struct RhythmCase {
    double duration;
    const char* text;
};

// The exact durations read the same text as the doubles: each is the
// fraction the double rounds.
TEST(ExactDurationFromKern, FractionsOfTheSameReading)
{
    struct Case {
        const char* token;
        std::int64_t numerator, denominator;
    };
    const Case cases[] = {
        {"4c", 1, 1},      {"8.d", 3, 4},        {"4..e", 7, 4},       {"12f", 1, 3},
        {"20g", 1, 5},     {"24.a", 1, 4},       {"3%2c", 8, 3},       {"9%2B", 8, 9},
        {"3%2.c", 4, 1},   {"0C", 8, 1},         {"00.D", 24, 1},      {"000E", 32, 1},
        {"16cc 8e.", 1, 4}, {"q8c", 1, 2},       {"c", 0, 1},          {"7r", 4, 7},
        {"1000000000000000000c", 1, 250000000000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        const std::optional<Rational> exact = MusicConvert::exactDurationFromKern(c.token);
        ASSERT_TRUE(exact.has_value());
        EXPECT_EQ(*exact, Rational(c.numerator, c.denominator));
        EXPECT_EQ(exact->toDouble(), MusicConvert::durationFromKern(c.token));
    }
    // More dots than a 64-bit denominator holds.
    EXPECT_FALSE(MusicConvert::exactDurationFromKern(("4" + std::string(62, '.') + "c").c_str()));
    EXPECT_TRUE(MusicConvert::exactDurationFromKern(("4" + std::string(40, '.') + "c").c_str()));
}

TEST(ExactDurationFromKoto, StrokesAndDotsAsFractions)
{
    EXPECT_EQ(*MusicConvert::exactDurationFromKoto("|"), Rational(1, 2));
    EXPECT_EQ(*MusicConvert::exactDurationFromKoto("||."), Rational(3, 8));
    EXPECT_EQ(*MusicConvert::exactDurationFromKoto("6"), Rational(1));
    EXPECT_FALSE(MusicConvert::exactDurationFromKoto(std::string(63, '|').c_str()));
}

TEST(KernRhythmFromDuration, Examples)
{
    const RhythmCase cases[] = {
        {1, "4"},       {0.5, "8"},      {0.0625, "64"},   {1.5, "4."},     {0.75, "8."},
        {0.375, "16."}, {1.75, "4.."},   {3.5, "2.."},     {3.75, "2..."},  {2.5, "3..."},
        {1.0 / 3, "12"}, {2.0 / 3, "6"}, {4.0 / 3, "3"},   {0.2, "20"},     {0.1, "40"},
        {3, "2."},      {6, "1."},       {7, "1.."},       {4, "1"},        {2, "2"},
        // the exact long notes
        {8, "0"},       {12, "0."},      {16, "00"},       {24, "00."},     {32, "000"},
        {48, "000."},
        // nothing fits
        {5, "q"},       {9, "q"},        {10, "q"},        {14, "q"},       {0.9995, "q"},
        {8.0000001, "q"},
        // beyond 2000 quarter notes the quotient would truncate to 0, which
        // reads back as a breve; 4000 and 4096 would be a "0" by any rounding
        {2001, "q"},    {4000, "q"},     {4096, "q"},      {1e6, "q"},      {2000, "q"},
        // a quotient just below an integer rounds up only when undotted
        {4 / 3.9995, "4"}, {6 / 3.9995, "q"}, {6 / 4.0015, "4."},
    };
    char buffer[KERN_RHYTHM_BUFFER_SIZE];
    for (const RhythmCase& c : cases) {
        SCOPED_TRACE(c.duration);
        EXPECT_EQ(MusicConvert::kernRhythmFromDuration(buffer, c.duration, 1), buffer);
        EXPECT_STREQ(buffer, c.text);
    }
}

// The dotted tests divide in the written steps (4 / (d / 3 x 2) and so on),
// not by a shortened quotient such as 7 / d: for these durations, read from
// their rhythm texts as the rhythm analysis reads them, the shortened
// quotient lands just below the integer and nothing would match.
TEST(KernRhythmFromDuration, DottedQuotientsDivideInTheWrittenSteps)
{
    const char* rhythms[] = {"5..",   "10..",  "20..",  "25..",  "40..",
                             "11...", "13...", "22...", "29...", "44..."};
    char buffer[KERN_RHYTHM_BUFFER_SIZE];
    for (const char* rhythm : rhythms) {
        SCOPED_TRACE(rhythm);
        double duration = MusicConvert::durationFromKern(rhythm);
        EXPECT_STREQ(MusicConvert::kernRhythmFromDuration(buffer, duration, 1), rhythm);
    }
}

TEST(KernRhythmFromDuration, ScaleAppliesToTheUndottedTestOnly)
{
    char buffer[KERN_RHYTHM_BUFFER_SIZE];
    EXPECT_STREQ(MusicConvert::kernRhythmFromDuration(buffer, 1.0, 2), "8");
    EXPECT_STREQ(MusicConvert::kernRhythmFromDuration(buffer, 1.5, 2), "4.");
    EXPECT_STREQ(MusicConvert::kernRhythmFromDuration(buffer, 8.0, 2), "0");
}

TEST(KernRhythmFromDuration, ExtremesStayInTheBuffer)
{
    const RhythmCase cases[] = {
        {1e-12, "4000000000000"},
        {std::ldexp(1.0, -60), "4611686018427387904"},
        // a reciprocal too long to write is no rhythm
        {std::ldexp(1.0, -62), "q"},
        {1e-300, "q"},
        {0.0, "q"},
        {-1.0, "q"},
        {std::numeric_limits<double>::quiet_NaN(), "q"},
        {std::numeric_limits<double>::infinity(), "q"},
    };
    char area[2 * KERN_RHYTHM_BUFFER_SIZE];
    for (const RhythmCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::memset(area, '@', sizeof area);
        EXPECT_STREQ(MusicConvert::kernRhythmFromDuration(area, c.duration, 1), c.text);
        for (int i = KERN_RHYTHM_BUFFER_SIZE; i < static_cast<int>(sizeof area); i++) {
            ASSERT_EQ(area[i], '@') << "written past the buffer at " << i;
        }
    }
}

// Plain and dotted rhythms read back to themselves, except where a dotted
// value equals a plain one (a dotted triplet half is a half).
TEST(KernRhythmFromDuration, ReadsBackWhatDurationFromKernReads)
{
    const char* texts[] = {"1", "2", "4", "8", "16", "32", "64", "128", "3", "6", "12", "24",
                           "5", "10", "20", "7", "1.", "2.", "4.", "8.", "16.", "4..", "2..",
                           "8..", "3..", "6..", "12..", "24..", "2...", "4...", "0", "0.",
                           "00", "00.", "000", "000."};
    char buffer[KERN_RHYTHM_BUFFER_SIZE];
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        double duration = MusicConvert::durationFromKern(text);
        EXPECT_STREQ(MusicConvert::kernRhythmFromDuration(buffer, duration, 1), text);
    }
}

}  // namespace
}  // namespace tonaria
