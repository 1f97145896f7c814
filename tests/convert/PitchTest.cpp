/*
 * Checks the conversions between kern tokens, base-40 numbers, base-12 numbers, key numbers, pitch
 * names and frequencies. Base-40 keeps the spelling and puts c at 162, while base-12 and key
 * numbers keep only the key that sounds, with c at 48 and 60. Tables pin down single values, and
 * two loops convert there and back to show that the directions agree. Input that names no pitch
 * gives marks such as -9999 for a rest, -1 or 32767, while octaves outside the supported range
 * lead to fatal errors in several of the functions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FatalTesting.h"
#include "tonaria/convert/ConversionTables.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/EnumerationDatum.h"

namespace tonaria {
namespace {

struct KernPitchCase {
    const char* token;
    int base40;
    int key;
};

// base40FromKern and keyNumberFromKern side by side: the key numbers show
// that classes spelled past the octave's edge sound in the next octave.
TEST(PitchFromKern, Base40AndKeyNumber)
{
    // Lower-case letters begin at octave 4 and rise with each repeat, upper-case letters begin at
    // octave 3 and fall: "cc#" is 5 * 40 + 3 = 203 and "CC" is 2 * 40 + 2 = 82. "B#" stays in
    // octave 3 as 3 * 40 + 38 = 158 but sounds as key 60, the same as "c".
    const KernPitchCase cases[] = {
        {"4c", 162, 60},      {"c", 162, 60},        {"8cc#", 203, 73},
        {"cc#", 203, 73},     {"2B-", 156, 58},      {"GG##", 107, 45},
        {"16e-L", 173, 63},   {"4c#n", 163, 61},     {"CC", 82, 36},
        {"c-", 161, 59},      {"c--", 160, 58},      {"B#", 158, 60},
        {"B##", 159, 61},     {"CCCC", 2, 12},       {"CCCC--", 0, 10},
        {"ccccccc", 402, 132},
        // at most two accidentals, in either order; other marks are ignored
        {"c###", 164, 62},    {"c-#", 162, 60},      {"c#-", 162, 60},
        {"cn", 162, 60},      {"c-n-", 161, 59},     {"4CCCC---", 0, 10},
        // only identical letters repeat; letters other than a-g and r skip
        {"cC", 162, 60},      {"Lc", 162, 60},       {"4xyzG", 145, 55},
        // rests, null tokens and tokens without a note
        {"4r", -9999, -1},    {"8r", -9999, -1},     {"R", -9999, -1},
        {"4rr", -9999, -1},   {"rc", -9999, -1},     {".", -1, -1},
        {".c", -1, -1},       {"", ENUM_NONE, 9841}, {"4", ENUM_NONE, 9841},
        {"=", ENUM_NONE, 9841},
    };
    for (const KernPitchCase& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(MusicConvert::base40FromKern(c.token), c.base40);
        // The key expected for a token without a note agrees with its base-40 result: 32767 is 819
        // octaves and class 7, a D-, and 819 * 12 + 1 + 12 = 9841.
        EXPECT_EQ(MusicConvert::keyNumberFromKern(c.token), c.key);
    }
}

TEST(PitchFromKern, ClassAndLetter)
{
    struct Case {
        const char* token;
        int pitchClass;
        char letter;
    };
    // Rests and null tokens keep -9999 and -1, but a token without a note goes through the
    // remainder: 32767 % 40 = 7, the same class as a real D-. The letter 'x' tells the two apart.
    const Case cases[] = {
        {"4C#", 3, 'c'}, {"ccc-", 1, 'c'}, {"4r", -9999, 'r'}, {".", -1, 'x'},
        {"=", 7, 'x'},   {"4", 7, 'x'},    {"Lb", 37, 'b'},   {"4A-", 30, 'a'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(MusicConvert::base40ClassFromKern(c.token), c.pitchClass);
        EXPECT_EQ(MusicConvert::letterFromKern(c.token), c.letter);
    }
    // letterFromKern reads past a leading dot like any other character.
    EXPECT_EQ(MusicConvert::letterFromKern(".c"), 'c');
}

TEST(PitchFromKern, TooLowIsFatal)
{
    // The second string is the part that the message quotes: a leading duration is left out, while
    // a mark after the pitch stays. "CCCC" is octave 0, so a fifth letter means octave -1. Without
    // the error "BBBBB##" would come to -40 + 39 = -1, the value of a null token.
    const char* low[][2] = {
        {"CCCCC", "CCCCC"},
        {"BBBBB##", "BBBBB##"},
        {"2CCCCCC-]", "CCCCCC-]"},
    };
    for (const auto& c : low) {
        SCOPED_TRACE(c[0]);
        std::string message = std::string("Error: pitch \"") + c[1] + "\" is too low.";
        EXPECT_FATAL(MusicConvert::base40FromKern(c[0]), Stream::Error, message);
        EXPECT_FATAL(MusicConvert::keyNumberFromKern(c[0]), Stream::Error, message);
        EXPECT_FATAL(MusicConvert::base40ClassFromKern(c[0]), Stream::Error, message);
    }
}

TEST(PitchFromKern, TooLowEndsTheProcess)
{
    EXPECT_FATAL_EXIT(MusicConvert::keyNumberFromKern("CCCCC"),
                      "^Error: pitch \"CCCCC\" is too low.\n$");
}

TEST(PitchFromKern, LongRunsDoNotOverflow)
{
    // A run far beyond any octave is clamped, not wrapped into a negative
    // (which would read as a rest or an error).
    std::string run(60000000, 'c');
    // Sixty million letters at 40 each come to about 2.4 billion, more than the 2147483647 that an
    // int can hold.
    int n = MusicConvert::base40FromKern(run.c_str());
    EXPECT_GT(n, 0);
    // Clamping may change the octave but has to leave the class alone, which is 2 for c.
    EXPECT_EQ(n % 40, 2);
    EXPECT_GT(MusicConvert::keyNumberFromKern(run.c_str()), 0);
}

TEST(Base12, FromBase40)
{
    // 162 is octave 4 and class 2, so it gives 4 * 12 + 0 = 48. The unused classes 5, 11, 22, 28
    // and 34 and the negative numbers give -100. C-- and C- in octave 0 would fall to -2 and -1,
    // and come out an octave higher as 10 and 11.
    const int cases[][2] = {
        {162, 48}, {160, 46}, {1, 11}, {0, 10}, {2, 0}, {158, 48}, {159, 49},
        {5, -100}, {11, -100}, {22, -100}, {28, -100}, {34, -100}, {-3, -100},
        {-9999, -100}, {39, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(MusicConvert::base12FromBase40(c[0]), c[1]);
    }
}

TEST(Base12, ToBase40)
{
    // Each key gets one fixed spelling: 51 becomes E- (173), 54 becomes F# (180) and 56 becomes A-
    // (190). For -13 the quotient is -1 and the remainder is negative, so the result is -40 + 2 =
    // -38, the same as for -12.
    const int cases[][2] = {
        {48, 162}, {49, 163}, {51, 173}, {54, 180}, {56, 190}, {58, 196}, {59, 197},
        {0, 2},    {11, 37},
        // truncation toward zero; a negative remainder takes class 2
        {-1, 2},   {-12, -38}, {-13, -38},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(MusicConvert::base40FromBase12(c[0]), c[1]);
    }
    // Every key maps back to itself through its base-40 spelling.
    for (int key = 0; key < 128; key++) {
        // The loop starts from keys because the other direction loses the spelling: G# (186) and
        // A- (190) both give 56, and the way back picks 190.
        EXPECT_EQ(MusicConvert::base12FromBase40(MusicConvert::base40FromBase12(key)), key);
    }
    // No base-40 number that large fits in an int.
    EXPECT_EQ(MusicConvert::base40FromBase12(2147483647), ENUM_NONE);
}

TEST(KernFromNumber, Base40)
{
    // -40 still gets a text, "CCCCC--", although base40FromKern refuses five capital letters. The
    // round trip below therefore begins at 0.
    const struct {
        int base40;
        const char* text;
    } cases[] = {
        {202, "cc"},    {161, "c-"},     {122, "C"},       {2, "CCCC"},     {39, "BBBB##"},
        {5, ""},        {163, "c#"},     {203, "cc#"},     {83, "CC#"},     {43, "CCC#"},
        {3, "CCCC#"},   {243, "ccc#"},   {283, "cccc#"},   {323, "ccccc#"}, {363, "cccccc#"},
        {399, "bbbbbb##"}, {-40, "CCCCC--"}, {-1, ""},     {156, "B-"},     {107, "GG##"},
    };
    char buffer[KERN_PITCH_BUFFER_SIZE];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base40);
        std::memset(buffer, '@', sizeof buffer);
        // Both sides are char pointers, so this compares addresses: the function returns the
        // caller's buffer, which lets the loop below pass the result straight to base40FromKern.
        EXPECT_EQ(MusicConvert::kernFromBase40(buffer, c.base40), buffer);
        EXPECT_STREQ(buffer, c.text);
    }
    // Every spelled pitch of octaves 0..9 reads back from its text.
    for (int n = 0; n < 400; n++) {
        // -100 marks a class without a spelling. Its text is empty and would read back as 32767,
        // so it cannot make the round trip.
        if (MusicConvert::base12FromBase40(n) == -100) {
            continue;
        }
        SCOPED_TRACE(n);
        EXPECT_EQ(MusicConvert::base40FromKern(MusicConvert::kernFromBase40(buffer, n)), n);
    }
}

TEST(KernFromNumber, Base12)
{
    // Key 56 is written as g# here, while base40FromBase12 spells the same key as A-, so going
    // through base-40 would give a different text.
    const struct {
        int base12;
        const char* text;
    } cases[] = {
        {56, "g#"}, {68, "gg#"}, {48, "c"}, {49, "c#"}, {51, "e-"}, {58, "b-"},
        {47, "B"},  {0, "CCCC"}, {108, "cccccc"}, {119, "bbbbbb"}, {-12, "CCCCC"}, {-1, ""},
    };
    char buffer[KERN_PITCH_BUFFER_SIZE];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base12);
        EXPECT_EQ(MusicConvert::kernFromBase12(buffer, c.base12), buffer);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST(KernFromNumber, OctaveErrors)
{
    char buffer[KERN_PITCH_BUFFER_SIZE];
    // The octave in the message is the quotient by 40, cut toward zero: 519 / 40 = 12 and -9999 /
    // 40 = -249. The rest value has no text of its own here, so a caller has to handle rests
    // before asking for one.
    const struct {
        int base40;
        const char* message;
    } base40Cases[] = {
        {400, "Error: unknown octave value: 10"},
        {519, "Error: unknown octave value: 12"},
        {520, "Error: unresonable octave value: 13"},
        {-80, "Error: unresonable octave value: -2"},
        {-9999, "Error: unresonable octave value: -249"},
    };
    for (const auto& c : base40Cases) {
        SCOPED_TRACE(c.base40);
        EXPECT_FATAL(MusicConvert::kernFromBase40(buffer, c.base40), Stream::Error, c.message);
    }
    EXPECT_FATAL(MusicConvert::kernFromBase12(buffer, 120), Stream::Error,
                 "Error: unknown octave value: 10");
    EXPECT_FATAL(MusicConvert::kernFromBase12(buffer, -24), Stream::Error,
                 "Error: unresonable octave value: -2");
    EXPECT_FATAL_EXIT(MusicConvert::kernFromBase40(buffer, 400),
                      "^Error: unknown octave value: 10\n$");
}

TEST(PitchName, ToBase40AndKern)
{
    // The octave digit counts 40 each and the class is added: "Eff5" is 5 * 40 + 12 = 212.
    // Characters after the digit do not matter, as "A4xyz" shows.
    const struct {
        const char* name;
        int base40;
        const char* kern;
    } cases[] = {
        {"C4", 162, "c"},   {"Bf3", 156, "B-"}, {"C#4", 163, "c#"}, {"Eff5", 212, "ee--"},
        {"B##3", 159, "B##"}, {"Cf0", 1, "CCCC-"}, {"A4xyz", 191, "a"},
    };
    char buffer[KERN_PITCH_BUFFER_SIZE];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MusicConvert::base40FromPitchName(c.name), c.base40);
        EXPECT_STREQ(MusicConvert::kernFromPitchName(buffer, c.name), c.kern);
    }
    // Names are matched exactly: "C1" is no class, and "-" is not a flat here.
    EXPECT_EQ(MusicConvert::base40FromPitchName("C10"), ENUM_NONE);
    // The octave is added even to the mark of an unknown class: 32767 + 4 * 40 = 32927. Divided by
    // 40 this is 823, the octave that kernFromPitchName reports for "H4". For "C10" the last digit
    // adds nothing, so the plain mark remains.
    EXPECT_EQ(MusicConvert::base40FromPitchName("E-4"), ENUM_NONE + 160);
    EXPECT_EQ(MusicConvert::base40FromPitchName("c4"), ENUM_NONE + 160);
    EXPECT_EQ(MusicConvert::base40FromPitchName("Cbutmuchlonger4"), ENUM_NONE + 160);
    EXPECT_EQ(MusicConvert::base40FromPitchName("C#######4"), ENUM_NONE + 160);
}

TEST(PitchName, Errors)
{
    char buffer[KERN_PITCH_BUFFER_SIZE];
    // A digit counts as the octave only if something stands before it, so "4C" is refused just
    // like "C".
    for (const char* name : {"4", "C", "", "4C"}) {
        SCOPED_TRACE(name);
        std::string message = std::string("Error: could not find octave in string: ") + name;
        EXPECT_FATAL(MusicConvert::base40FromPitchName(name), Stream::Error, message);
        EXPECT_FATAL(MusicConvert::kernFromPitchName(buffer, name), Stream::Error, message);
    }
    // An unknown name gives an octave no text can have.
    EXPECT_FATAL(MusicConvert::kernFromPitchName(buffer, "H4"), Stream::Error,
                 "Error: unresonable octave value: 823");
}

TEST(KeyNumber, FromFrequency)
{
    // The key is 69 plus twelve times the base-2 logarithm of frequency over reference, rounded to
    // the nearest whole number. 452 Hz lies 0.47 of a semitone above 440 and stays at 69; 454 Hz
    // lies 0.54 above and becomes 70.
    const struct {
        double frequency;
        double reference;
        int key;
    } cases[] = {
        {440.0, 440.0, 69}, {261.63, 440.0, 60}, {880.0, 440.0, 81}, {220.0, 440.0, 57},
        {452.0, 440.0, 69}, {454.0, 440.0, 70},  {466.16, 466.16, 69},
        {8.1758, 440.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(MusicConvert::keyNumberFromFrequency(c.frequency, c.reference), c.key);
    }
    // Frequencies with no key give -1 rather than an undefined conversion.
    EXPECT_EQ(MusicConvert::keyNumberFromFrequency(0.0, 440.0), -1);
    // The logarithm of 0 is minus infinity and that of a negative number is not a number, and
    // neither can be converted to an int.
    EXPECT_EQ(MusicConvert::keyNumberFromFrequency(-1.0, 440.0), -1);
}

}  // namespace
}  // namespace tonaria
