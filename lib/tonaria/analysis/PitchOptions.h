#ifndef TONARIA_ANALYSIS_PITCHOPTIONS_H
#define TONARIA_ANALYSIS_PITCHOPTIONS_H

namespace tonaria {

// Option bits of HumdrumScore::getPitches (combine them with |).
constexpr int PITCH_REST = 1;      // keep rests (-9999, or -1 as a MIDI key number)
constexpr int PITCH_SUSTAIN = 2;   // a "." contributes the notes still sounding from above
constexpr int PITCH_MIDI = 4;      // MIDI key numbers instead of base-40 numbers
constexpr int PITCH_CLASS = 8;     // pitch classes: MIDI mod 12, base-40 mod 40
constexpr int PITCH_SORT = 16;     // ascending order
constexpr int PITCH_UNIQUE = 32;   // each value once
constexpr int PITCH_ATTACK = 64;   // leave out notes continued by a tie ('_' or ']')

// Option bit of HumdrumScore::getChordRoots: roots as base-12 classes.
constexpr int ROOT_BASE12 = 4;

}  // namespace tonaria

#endif
