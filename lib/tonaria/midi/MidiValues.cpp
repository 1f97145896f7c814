/*
 * Turns positions, tempos, signatures, instrument codes and track numbers into the numbers MIDI
 * messages carry. The functions are independent and keep no state. They treat bad input in three
 * ways: positions, tempos and track numbers without a meaning end in fatal(), signatures MIDI
 * cannot state give an empty optional, and an unknown instrument falls back to the piano. Range
 * checks come before each narrowing cast, so a result always fits its type.
 */
#include "tonaria/midi/MidiValues.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "tonaria/foundation/Fatal.h"

namespace tonaria {

namespace {

// Beyond this a double no longer holds every whole tick.
constexpr double MAX_EXACT_TICK = 9007199254740992.0;  // 2^53

constexpr double MICROSECONDS_PER_MINUTE = 60000000.0;

// MIDI clocks: 24 a quarter note, so 96 a whole note.
constexpr int CLOCKS_PER_WHOLE = 96;
constexpr int CLOCKS_PER_QUARTER = 24;
constexpr std::uint8_t THIRTY_SECONDS_PER_QUARTER = 8;

constexpr int CHANNEL_PERCUSSION = 9;
constexpr int PITCHED_CHANNELS = 15;

// General MIDI programs, counted from 0.
constexpr int ACOUSTIC_GRAND_PIANO = 0;
constexpr int BRIGHT_ACOUSTIC_PIANO = 1;
constexpr int HARPSICHORD = 6;
constexpr int CLAVI = 7;
constexpr int CHURCH_ORGAN = 19;
constexpr int NYLON_GUITAR = 24;
constexpr int VIOLIN = 40;
constexpr int VIOLA = 41;
constexpr int CELLO = 42;
constexpr int CONTRABASS = 43;
constexpr int ORCHESTRAL_HARP = 46;
constexpr int TIMPANI = 47;
constexpr int CHOIR_AAHS = 52;
constexpr int TRUMPET = 56;
constexpr int TROMBONE = 57;
constexpr int FRENCH_HORN = 60;
constexpr int OBOE = 68;
constexpr int BASSOON = 70;
constexpr int CLARINET = 71;
constexpr int FLUTE = 73;

// Humdrum instrument codes and General MIDI's nearest sound. The
// fortepiano is lighter and brighter than a modern grand; every voice sings
// in the choir.
constexpr std::pair<std::string_view, int> INSTRUMENT_PROGRAMS[] = {
    {"piano", ACOUSTIC_GRAND_PIANO},
    {"forte", BRIGHT_ACOUSTIC_PIANO},
    {"cemba", HARPSICHORD},
    {"clavi", CLAVI},
    {"organ", CHURCH_ORGAN},
    {"guitr", NYLON_GUITAR},
    {"arpa", ORCHESTRAL_HARP},
    {"violn", VIOLIN},
    {"viola", VIOLA},
    {"cello", CELLO},
    {"cbass", CONTRABASS},
    {"flt", FLUTE},
    {"oboe", OBOE},
    {"clars", CLARINET},
    {"fagot", BASSOON},
    {"cor", FRENCH_HORN},
    {"corno", FRENCH_HORN},
    {"tromp", TRUMPET},
    {"tromb", TROMBONE},
    {"timpa", TIMPANI},
    {"soprn", CHOIR_AAHS},
    {"cant", CHOIR_AAHS},
    {"alto", CHOIR_AAHS},
    {"calto", CHOIR_AAHS},
    {"tenor", CHOIR_AAHS},
    {"barit", CHOIR_AAHS},
    {"bass", CHOIR_AAHS},
    {"vox", CHOIR_AAHS},
};

}  // namespace

MidiTick ticksFromQuarters(double quarters)
{
    const double ticks = std::round(quarters * TICKS_PER_QUARTER);
    // Written as a negated range so that NaN, which fails every comparison, is fatal too. The test
    // must come before the cast, because converting a double outside the integer's range is
    // undefined.
    if (!(ticks >= 0 && ticks <= MAX_EXACT_TICK)) {
        fatal(Stream::Error, "Error: position of ", quarters, " quarter notes has no MIDI tick");
    }
    return static_cast<MidiTick>(ticks);
}

MidiTick ticksFromQuarters(const Rational& quarters)
{
    // Most positions' sums fit in 64 bits, whose division is several
    // times faster than a 128-bit one; the quotient is the same.
    constexpr std::int64_t SMALL = std::int64_t(1) << 52;
    const std::int64_t n = quarters.numerator();
    const std::int64_t d = quarters.denominator();
    // The bounds keep n * 1920 + d below 2^53, so nothing overflows and the quotient needs no
    // upper check. Adding d before dividing by 2 * d rounds to nearest: 1/7 of a quarter gives
    // (1920 + 7) / 14 = 137, and 1/1920, exactly half a tick, gives 3840 / 3840 = 1. A negative n
    // falls through to the wide path, which reports it.
    if (n >= 0 && n < SMALL / (2 * TICKS_PER_QUARTER) && d < SMALL) {
        const std::int64_t ticks = (n * (2 * TICKS_PER_QUARTER) + d) / (2 * d);
        return static_cast<MidiTick>(ticks);
    }
    // 960 x a 64-bit numerator, and twice that, fit in 128 bits.
    const WideInt twice = static_cast<WideInt>(quarters.numerator()) * (2 * TICKS_PER_QUARTER);
    const WideInt denominator = quarters.denominator();
    // The sign is tested before rounding, so even a tiny negative position is fatal instead of
    // becoming tick 0.
    if (twice < 0) {
        fatal(Stream::Error, "Error: position of ", quarters.toDouble(), " quarter notes has no MIDI tick");
    }
    const WideInt ticks = (twice + denominator) / (2 * denominator);
    if (ticks > static_cast<WideInt>(MAX_EXACT_TICK)) {
        fatal(Stream::Error, "Error: position of ", quarters.toDouble(), " quarter notes has no MIDI tick");
    }
    return static_cast<MidiTick>(ticks);
}

std::uint32_t microsecondsPerQuarter(double quartersPerMinute)
{
    // The negation catches NaN along with zero and negative tempos.
    if (!(quartersPerMinute > 0)) {
        fatal(Stream::Error, "Error: MIDI tempo of ", quartersPerMinute, " quarter notes a minute");
    }
    const double microseconds = std::round(MICROSECONDS_PER_MINUTE / quartersPerMinute);
    // Clamped while still a double, so the cast sees only values that fit. 120 a minute gives
    // 500000; 3 a minute gives 20000000, cut to 16777215; an infinite tempo gives 0, raised to 1.
    return static_cast<std::uint32_t>(std::clamp(microseconds, 1.0, double{MAX_MICROSECONDS_PER_QUARTER}));
}

std::optional<std::array<std::uint8_t, 4>> timeSignatureData(int numerator, int denominator)
{
    // The denominator's sign is checked before the cast to unsigned, where the most negative int
    // would pass as a single bit.
    if (numerator < 1 || numerator > 255 || denominator < 1 ||
        !std::has_single_bit(static_cast<unsigned>(denominator))) {
        return std::nullopt;
    }
    // A numerator of 3 itself stays simple: 3/8 clicks every 96 / 8 = 12 clocks, while 6/8 clicks
    // every 288 / 8 = 36. The fallback of 24 serves 3/64, where 96 does not divide evenly, and
    // 12/1, whose 288 clocks would not fit in a byte.
    const bool compound = numerator > 3 && numerator % 3 == 0;
    const int beatClocks = CLOCKS_PER_WHOLE * (compound ? 3 : 1);
    int clocks = CLOCKS_PER_QUARTER;
    if (beatClocks % denominator == 0 && beatClocks / denominator <= 255) {
        clocks = beatClocks / denominator;
    }
    return std::array<std::uint8_t, 4>{
        static_cast<std::uint8_t>(numerator),
        static_cast<std::uint8_t>(std::countr_zero(static_cast<unsigned>(denominator))),
        static_cast<std::uint8_t>(clocks),
        THIRTY_SECONDS_PER_QUARTER,
    };
}

std::optional<std::array<std::uint8_t, 2>> keySignatureData(int accidentals, KeyMode mode)
{
    if (accidentals < -7 || accidentals > 7) {
        return std::nullopt;
    }
    // Flats go through int8_t to become two's complement: three flats, -3, are stored as 253.
    return std::array<std::uint8_t, 2>{
        static_cast<std::uint8_t>(static_cast<std::int8_t>(accidentals)),
        static_cast<std::uint8_t>(mode),
    };
}

int generalMidiProgram(std::string_view instrumentCode)
{
    if (instrumentCode.substr(0, 2) == "*I") {
        instrumentCode.remove_prefix(2);
    }
    // Only a whole code matches, case included. A bare "*I" is empty by now, matches no entry and
    // gets the default.
    for (const auto& [code, program] : INSTRUMENT_PROGRAMS) {
        if (code == instrumentCode) {
            return program;
        }
    }
    return ACOUSTIC_GRAND_PIANO;
}

int channelForTrack(int n)
{
    if (n < 0) {
        fatal(Stream::Error, "Error: MIDI track of notes number ", n);
    }
    // Channels from 9 up move one higher to step over percussion: n = 8 gives 8, n = 9 gives 10, n
    // = 14 gives 15.
    const int channel = n % PITCHED_CHANNELS;
    return channel < CHANNEL_PERCUSSION ? channel : channel + 1;
}

}  // namespace tonaria
