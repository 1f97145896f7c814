#ifndef TONARIA_CONVERT_MUSICCONVERT_H
#define TONARIA_CONVERT_MUSICCONVERT_H

#include <optional>

#include "tonaria/convert/ChordQuality.h"
#include "tonaria/foundation/DynArray.h"
#include "tonaria/foundation/Rational.h"

namespace tonaria {

// Bytes a caller must provide for a **kern pitch text (kernFromBase40,
// kernFromBase12, kernFromPitchName): at most six letters and two
// accidentals ("cccccc##") plus the terminator.
constexpr int KERN_PITCH_BUFFER_SIZE = 9;

// Bytes a caller must provide for kernRhythmFromDuration: a sign, a
// reciprocal number of up to 19 digits, three dots and the terminator fit.
constexpr int KERN_RHYTHM_BUFFER_SIZE = 32;

// Sentinels of the pitch conversions.
constexpr int BASE40_NULL_TOKEN = -1;  // a "." token repeats the previous note
constexpr int BASE40_REST = -9999;
constexpr int BASE12_NONE = -100;
// keyNumberFromKern of a token without a note letter (base40FromKern's
// ENUM_NONE read as a pitch). A pitch of a long enough letter run gives it
// too: base40FromKern tells the two apart.
constexpr int KEY_NUMBER_NO_LETTER = 9841;

// Stateless conversions between musical notations. Pitches are base-40
// numbers (40 x octave + class, C 2, D 8, E 14, F 19, G 25, A 31, B 37, each
// sharp +1, each flat -1, so that enharmonic spellings stay apart); MIDI key
// numbers put middle C at 60, base-12 numbers at 48. Durations are in
// quarter notes. Text results go into buffers the caller owns; each
// operation returns the buffer it was given.
class MusicConvert {
public:
    MusicConvert() = delete;

    // Pitch.

    // The base-40 number of the first note of a **kern token: -1 for a null
    // token ("."), -9999 for a rest, 32767 (ENUM_NONE) when there is no
    // note letter. A pitch below C-double-flat of octave 0 is fatal.
    static int base40FromKern(const char* token);
    // The MIDI key number of the first note; -1 for a null token or a rest,
    // KEY_NUMBER_NO_LETTER without a note letter.
    static int keyNumberFromKern(const char* token);
    // The base-40 class (0..39) of the first note, or -1 / -9999 as above.
    static int base40ClassFromKern(const char* token);
    // The first note letter in lower case ('a'..'g'), 'r' for a rest, 'x'.
    static char letterFromKern(const char* token);

    // -100 for a negative number or a class that spells no pitch.
    static int base12FromBase40(int base40);
    // Black keys are spelled C#, E-, F#, A-, B-.
    static int base40FromBase12(int base12);

    // The **kern pitch text ("cc#", "B-", "CCC"); the buffer holds at least
    // KERN_PITCH_BUFFER_SIZE bytes. Octaves outside -1..9 are fatal.
    static char* kernFromBase40(char* buffer, int base40);
    // As kernFromBase40; black keys are spelled c#, e-, f#, g#, b-.
    static char* kernFromBase12(char* buffer, int base12);

    // A pitch-class name in the "f for flat" spelling followed by an octave
    // digit ("C#4", "Bf3", "Eff5"); a missing digit is fatal.
    static int base40FromPitchName(const char* name);
    static char* kernFromPitchName(char* buffer, const char* name);

    // The nearest MIDI key number, the reference frequency being key 69.
    static int keyNumberFromFrequency(double frequency, double reference);

    // Rhythm.

    // The duration of the first note of a **kern token (0 with no digit).
    static double durationFromKern(const char* token);
    // A **koto note lasts one unit, halved by every "|" and dotted by ".".
    static double durationFromKoto(const char* token);
    // The same durations as exact fractions of quarter notes; nothing when
    // one does not fit in 64 bits (a rhythm number in the quintillions
    // with a dot, more than 61 dots).
    static std::optional<Rational> exactDurationFromKern(const char* token);
    static std::optional<Rational> exactDurationFromKoto(const char* token);
    // The **kern rhythm text of a duration (> 0), or "q" when none fits;
    // the buffer holds at least KERN_RHYTHM_BUFFER_SIZE bytes.
    static char* kernRhythmFromDuration(char* buffer, double duration, int scale = 1);

    // Meters, clefs, keys, intervals and chord qualities

    // A meter text such as "M6/8": the numerator (fatal for an additive
    // meter with "+") and the duration of one beat, the denominator read as
    // a **kern rhythm (fatal without "/").
    static double beatsFromMeter(const char* meter);
    static double beatDurationFromMeter(const char* meter);

    // The clef name of a code 10 x sign + line ("G2" for 4, "F4" for 22,
    // "X" for codes without a name); the buffer holds at least 4 bytes.
    static char* clefNameFromCode(char* buffer, int code);

    // How the major tonic of a key signature (-7..7) moves under a
    // transposition by a base-40 interval: "d" letter steps "c" change of
    // accidental, as "d4c0"; the buffer holds at least 7 bytes.
    static char* transpositionText(char* buffer, int interval, int signature);

    // The seven classes of the scale on a tonic (number or class) in a mode
    // (ChordTypes.h: MODE_*). An unknown mode is reported on standard error
    // and gives an empty array; work goes on.
    static DynArray<int> scaleFromKey(int tonic, int mode);

    // The quality of a set of base-40 pitches (rests, -9999, are ignored):
    // the bass is the lowest pitch; (100, 32766, 32766) for no pitches and
    // 32767 in all three fields when the classes form no known chord.
    static ChordQuality qualityFromPitches(const DynArray<int>& pitches);
    // Replaces the contents of out with the tone classes, root first. An
    // unknown type is reported on standard error and gives the root alone.
    static void chordTones(DynArray<int>& out, const ChordQuality& quality);
    // The type of ascending classes whose first is the candidate root, or
    // 32767.
    static int chordTypeFromStack(const DynArray<int>& classes);
    // The position of a tone in the tone list of (type, root); -1 for a
    // single note; fatal when the tone is not a chord tone.
    static int inversionOfTone(int type, int tone, int root);
    // The class of the bass tone; a negative inversion gives the root, one
    // past the tone list is the array's out-of-range failure.
    static int bassOfQuality(const ChordQuality& quality);
    // Reads a printed form such as "maj:1:E-" (fields in any order, at most
    // three); an unknown field is fatal.
    static ChordQuality qualityFromText(const char* text);
    static int typeFromText(const char* text);
    static int inversionFromText(const char* text);
    static int rootFromText(const char* text);
};

}  // namespace tonaria

#endif
