/*
 * Checks the plain conversions that turn musical values into the numbers a MIDI file holds: ticks,
 * tempo, the data bytes of time and key signatures, programs and channels. The functions keep no
 * state between calls here, so tables of inputs and results are enough. Input that cannot be
 * converted is met in three ways: a fatal error for positions, tempos and track numbers, nullopt
 * for signatures, and program 0 for instrument codes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "FatalTesting.h"
#include "tonaria/midi/MidiValues.h"

using namespace tonaria;

TEST(MidiValues, TicksFromQuarterPositions)
{
    // A quarter is 960 ticks and the result is rounded to the nearest: 1/7 gives 137.14 and so
    // 137, and 1.5 ticks go up to 2. A negative position passes if it rounds to zero, as -1e-9
    // does.
    const std::pair<double, MidiTick> cases[] = {
        {0.0, 0},          {1.0, 960},       {0.25, 240},       {1.0 / 3, 320},
        {1.0 / 7, 137},    {2.0 / 7, 274},   {1.5 / 960, 2},    {-1e-9, 0},
        {1e9, 960000000000},
    };
    for (const auto& [quarters, ticks] : cases) {
        EXPECT_EQ(ticksFromQuarters(quarters), ticks) << quarters;
    }
    // Positions that came out of float arithmetic a hair off land on the
    // tick they mean.
    EXPECT_EQ(ticksFromQuarters(0.1 + 0.2), 288);
    // Cutting off the fraction would lose a tick whenever a sum falls just below a whole number,
    // and notes meant to meet would no longer share a tick.
    EXPECT_EQ(ticksFromQuarters(7 * (1.0 / 7)), 960);
}

TEST(MidiValues, PositionsWithoutATickAreFatal)
{
    // This is -0.96 ticks, which rounds to -1 and not to zero.
    EXPECT_FATAL(ticksFromQuarters(-0.001), Stream::Error,
                 "Error: position of -0.001 quarter notes has no MIDI tick");
    EXPECT_FATAL(ticksFromQuarters(std::numeric_limits<double>::quiet_NaN()), Stream::Error,
                 "Error: position of nan quarter notes has no MIDI tick");
    // 1e16 quarters would be 9.6e18 ticks, more than a signed 64-bit integer holds.
    EXPECT_FATAL(ticksFromQuarters(1e16), Stream::Error,
                 "Error: position of 1e+16 quarter notes has no MIDI tick");
}

TEST(MidiValues, MicrosecondsPerQuarter)
{
    // The value is 60000000 divided by the tempo, rounded, and kept from 1 to 0xFFFFFF because the
    // file has three bytes for it. For 96.5 that is 621761.66, so 621762.
    const std::pair<double, std::uint32_t> cases[] = {
        {120, 500000},
        {60, 1000000},
        {7, 8571429},     // 8571428.57 rounds up
        {96.5, 621762},   // fractional markings keep their fraction
        {3.6, 16666667},  // just inside 24 bits
        {3.5, 0xFFFFFF},  // clamped: 17142857 does not fit
        {0.001, 0xFFFFFF},
        {6e7, 1},
        {1e12, 1},  // clamped rather than a tempo of zero
    };
    for (const auto& [tempo, microseconds] : cases) {
        EXPECT_EQ(microsecondsPerQuarter(tempo), microseconds) << tempo;
    }
    EXPECT_FATAL(microsecondsPerQuarter(0), Stream::Error, "Error: MIDI tempo of 0 quarter notes a minute");
    EXPECT_FATAL(microsecondsPerQuarter(-60), Stream::Error, "Error: MIDI tempo of -60 quarter notes a minute");
    EXPECT_FATAL(microsecondsPerQuarter(std::numeric_limits<double>::quiet_NaN()), Stream::Error,
                 "Error: MIDI tempo of nan quarter notes a minute");
}

TEST(MidiValues, TimeSignatureData)
{
    using Data = std::optional<std::array<std::uint8_t, 4>>;
    struct Case {
        int numerator, denominator;
        Data expected;
    };
    // The four bytes are the numerator, the power of two of the denominator, the MIDI clocks in a
    // beat, and 8. A quarter has 24 clocks, so an eighth has 12 and the dotted beat of 6/8 has 36.
    // In 9/64 the dotted beat would be 4.5 clocks, and 24 is used instead. A numerator of 256 does
    // not fit its byte, and 12 is no power of two.
    const Case cases[] = {
        {4, 4, Data{{4, 2, 24, 8}}},
        {3, 4, Data{{3, 2, 24, 8}}},
        {2, 2, Data{{2, 1, 48, 8}}},
        {3, 8, Data{{3, 3, 12, 8}}},   // simple: the eighth is the beat
        {6, 8, Data{{6, 3, 36, 8}}},   // compound: the dotted quarter
        {12, 16, Data{{12, 4, 18, 8}}},
        {1, 1, Data{{1, 0, 96, 8}}},
        {9, 64, Data{{9, 6, 24, 8}}},  // a dotted sixty-fourth is no whole number of clocks
        {254, 4, Data{{254, 2, 24, 8}}},
        {3, 3, std::nullopt},
        {2, 0, std::nullopt},
        {5, 12, std::nullopt},
        {0, 4, std::nullopt},
        {256, 4, std::nullopt},
        {4, -4, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeSignatureData(c.numerator, c.denominator), c.expected)
            << c.numerator << "/" << c.denominator;
    }
}

TEST(MidiValues, KeySignatureData)
{
    using Data = std::optional<std::array<std::uint8_t, 2>>;
    // The first byte is the signed count of sharps, with flats negative in two's complement, so -7
    // is 0xF9. The second is 0 for major and 1 for minor. Counts beyond seven either way give no
    // data.
    EXPECT_EQ(keySignatureData(0, KeyMode::Major), (Data{{0x00, 0}}));
    EXPECT_EQ(keySignatureData(3, KeyMode::Minor), (Data{{0x03, 1}}));
    EXPECT_EQ(keySignatureData(-1, KeyMode::Major), (Data{{0xFF, 0}}));
    EXPECT_EQ(keySignatureData(7, KeyMode::Major), (Data{{0x07, 0}}));
    EXPECT_EQ(keySignatureData(-7, KeyMode::Minor), (Data{{0xF9, 1}}));
    EXPECT_EQ(keySignatureData(8, KeyMode::Major), std::nullopt);
    EXPECT_EQ(keySignatureData(-8, KeyMode::Major), std::nullopt);
}

TEST(MidiValues, GeneralMidiProgramsOfInstrumentCodes)
{
    // General MIDI's own numbering starts at 1; the file's at 0.
    const std::pair<std::string_view, int> cases[] = {
        {"piano", 0},   {"forte", 1},   {"cemba", 6},   {"clavi", 7},   {"organ", 19},
        {"guitr", 24},  {"violn", 40},  {"viola", 41},  {"cello", 42},  {"cbass", 43},
        {"arpa", 46},   {"timpa", 47},  {"tromp", 56},  {"tromb", 57},  {"cor", 60},
        {"corno", 60},  {"oboe", 68},   {"fagot", 70},  {"clars", 71},  {"flt", 73},
        {"soprn", 52},  {"cant", 52},   {"alto", 52},   {"calto", 52},  {"tenor", 52},
        {"barit", 52},  {"bass", 52},   {"vox", 52},
        {"*Iviola", 41},  // with its marker
        {"*Icor", 60},
        // Unknown, or not an instrument code at all: the piano.
        {"violin", 0},  {"Viola", 0},   {"viol", 0},    {"", 0},        {"*I", 0},
        {"*ICbras", 0}, {"*I\"Flute", 0},
    };
    for (const auto& [code, program] : cases) {
        EXPECT_EQ(generalMidiProgram(code), program) << code;
    }
}

TEST(MidiValues, ChannelsForTracksSkipPercussion)
{
    // Fifteen channels are used in turn, with 9, the percussion channel of General MIDI, left out.
    // Tracks 0 to 8 keep their number, 9 to 14 move up by one, and 15 starts again at 0. Track 24
    // is 15 + 9, so it gets channel 10 as track 9 does.
    const std::pair<int, int> cases[] = {
        {0, 0}, {8, 8}, {9, 10}, {14, 15}, {15, 0}, {23, 8}, {24, 10}, {29, 15}, {30, 0},
    };
    for (const auto& [track, channel] : cases) {
        EXPECT_EQ(channelForTrack(track), channel) << track;
    }
    // Runs through many rounds of the cycle, since a slip in the wrapping could reach channel 9 at
    // a track the table does not list.
    for (int n = 0; n < 1000; n++) {
        ASSERT_NE(channelForTrack(n), 9) << n;
    }
    EXPECT_FATAL(channelForTrack(-1), Stream::Error, "Error: MIDI track of notes number -1");
}
