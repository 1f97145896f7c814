#ifndef TONARIA_MIDI_MIDIVALUES_H
#define TONARIA_MIDI_MIDIVALUES_H

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tonaria/foundation/Rational.h"
#include "tonaria/midi/MidiFile.h"

// The conversions from a score's terms to MIDI's, one function each, so that
// every writer of MIDI rounds, clamps and chooses the same way.
namespace tonaria {

// How long a grace note written without a rhythm sounds: a sixty-fourth
// note, heard but hardly taking time.
constexpr MidiTick GRACE_NOTE_TICKS = TICKS_PER_QUARTER / 16;

// The tick of an absolute position in quarter notes from the start, rounded
// to the nearest. Always convert each position on its own: adding rounded
// durations would drift. A negative, infinite or absurdly large position
// (beyond 2^53 ticks) is fatal.
MidiTick ticksFromQuarters(double quarters);
// The same for an exact position, rounded once (halves away from zero, as
// for a double).
MidiTick ticksFromQuarters(const Rational& quarters);

// The tempo meta's value for a tempo in quarter notes per minute, rounded to
// the nearest microsecond. Tempos that 24 bits cannot hold are clamped to
// the nearest that they can: below about 3.58 quarters a minute the file
// plays faster than the score, above 60 million (1 microsecond) slower. A
// tempo that is not positive is fatal.
std::uint32_t microsecondsPerQuarter(double quartersPerMinute);

// The four data bytes of a time-signature meta: numerator, the power of two
// of the denominator, MIDI clocks per metronome click (the denominator's
// note, dotted in compound meters such as 6/8; a quarter where that is not
// a whole number of clocks) and 8 thirty-seconds a quarter. Nothing when
// MIDI cannot state the signature: a numerator outside 1 to 255 or a
// denominator that is not a power of two (3/3, 2/0), so the caller leaves it
// out, as it leaves out meter tokens that are not a meter.
std::optional<std::array<std::uint8_t, 4>> timeSignatureData(int numerator, int denominator);

// The two data bytes of a key-signature meta: sharps (> 0) or flats (< 0)
// as a signed byte, then the mode. Nothing beyond seven of either.
std::optional<std::array<std::uint8_t, 2>> keySignatureData(int accidentals, KeyMode mode);

// The General MIDI program (0 to 127) nearest to a Humdrum instrument code,
// given with or without its "*I" ("piano" or "*Ipiano"). Codes not known,
// and the empty code, give 0, the acoustic grand piano.
int generalMidiProgram(std::string_view instrumentCode);

// The channel (0 to 15) of the n-th track of notes, counted from 0 (the
// conductor track is not counted). Channel 10 (9 here) is General MIDI's
// percussion and never given to a pitched instrument, so fifteen channels
// go round in turn: tracks 0 and 15 share channel 0. A negative n is fatal.
int channelForTrack(int n);

}  // namespace tonaria

#endif
