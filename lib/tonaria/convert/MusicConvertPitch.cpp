#include <climits>
#include <cmath>
#include <cstring>

#include "tonaria/convert/ConversionTables.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/Ascii.h"
#include "tonaria/foundation/Fatal.h"

namespace tonaria {

namespace {

constexpr int NO_SEMITONE = INT_MIN;

// Semitones above C of the letter's octave for every base-40 class. C-flat
// and C-double-flat lie below their octave's C, B-sharp and B-double-sharp
// above its B: the octave is that of the letter, not of the sound.
constexpr int semitoneOfClass[40] = {
    -2, -1, 0, 1, 2, NO_SEMITONE,       // C-- .. C##
    0, 1, 2, 3, 4, NO_SEMITONE,         // D-- .. D##
    2, 3, 4, 5, 6,                      // E-- .. E##
    3, 4, 5, 6, 7, NO_SEMITONE,         // F-- .. F##
    5, 6, 7, 8, 9, NO_SEMITONE,         // G-- .. G##
    7, 8, 9, 10, 11, NO_SEMITONE,       // A-- .. A##
    9, 10, 11, 12, 13,                  // B-- .. B##
};

// Value of each natural letter in octave 3 (upper case); octave 4 is 40 more.
constexpr int letterBase40(char upper)
{
    switch (upper) {
        case 'C': return 122;
        case 'D': return 128;
        case 'E': return 134;
        case 'F': return 139;
        case 'G': return 145;
        case 'A': return 151;
        case 'B': return 157;
        default: return -1;
    }
}

constexpr bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr char toLower(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char toUpper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// Repetitions beyond this count as this many, so that the octave of an
// absurdly long run of lower-case letters still fits in an int.
constexpr long long MAX_LETTER_RUN = 50000000;

// Extra copies of the letter per octave, octaves -1..9 (octaves 3 and 4
// write the letter once, each octave further away once more).
constexpr int extraLetters[11] = {4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5};

// Pitch texts of base-12 remainders (black keys spelled c#, e-, f#, g#, b-).
constexpr const char* base12Names[12] = {"c", "c#", "d", "e-", "e", "f",
                                         "f#", "g", "g#", "a", "b-", "b"};

// Classes of the base-12 remainders (black keys spelled C#, E-, F#, A-, B-).
constexpr int base12Classes[12] = {2, 3, 8, 13, 14, 19, 20, 25, 30, 31, 36, 37};

// Checks the octave, then writes the name with the case and letter
// repetitions of that octave. The name holds a letter and at most two
// accidentals, so the result fits KERN_PITCH_BUFFER_SIZE.
char* writeKernPitch(char* buffer, int octave, const char* name)
{
    if (octave < -1 || octave > 12) {
        fatal(Stream::Error, "Error: unresonable octave value: ", octave);
    }
    if (octave >= 10) {
        fatal(Stream::Error, "Error: unknown octave value: ", octave);
    }
    std::size_t length = std::strlen(name);
    if (length == 0 || length > 3) {
        buffer[0] = '\0';
        return buffer;
    }
    char letter = octave <= 3 ? toUpper(name[0]) : toLower(name[0]);
    int copies = 1 + extraLetters[octave + 1];
    int at = 0;
    for (int i = 0; i < copies; i++) {
        buffer[at++] = letter;
    }
    for (std::size_t i = 1; i < length; i++) {
        buffer[at++] = name[i];
    }
    buffer[at] = '\0';
    return buffer;
}

}  // namespace

int MusicConvert::base40FromKern(const char* token)
{
    if (token[0] == '.') {
        return BASE40_NULL_TOKEN;
    }
    const char* p = token;
    for (; *p != '\0'; p++) {
        char upper = toUpper(*p);
        if (upper == 'R') {
            return BASE40_REST;
        }
        if (letterBase40(upper) >= 0) {
            break;
        }
    }
    if (*p == '\0') {
        return ENUM_NONE;
    }

    const char letter = *p;
    const char* q = p + 1;
    long long run = 1;
    while (*q == letter) {
        if (run < MAX_LETTER_RUN) {
            run++;
        }
        q++;
    }
    long long value = letterBase40(toUpper(letter));
    if (isLower(letter)) {
        value += 40 + 40 * (run - 1);
    } else {
        value -= 40 * (run - 1);
    }
    // At most two accidentals count; "n" and other marks are not pitch.
    for (int i = 0; i < 2 && *q != '\0'; i++, q++) {
        if (*q == '-') {
            value--;
        } else if (*q == '#') {
            value++;
        }
    }
    if (value < 0) {
        fatal(Stream::Error, "Error: pitch \"", p, "\" is too low.");
    }
    return static_cast<int>(value);
}

// A token without a note letter converts as if ENUM_NONE were a pitch.
static_assert(12 * (ENUM_NONE / 40) + semitoneOfClass[ENUM_NONE % 40] + 12 == KEY_NUMBER_NO_LETTER);

int MusicConvert::keyNumberFromKern(const char* token)
{
    int n = base40FromKern(token);
    if (n < 0) {
        return -1;
    }
    // The parser never yields a class without a pitch.
    return 12 * (n / 40) + semitoneOfClass[n % 40] + 12;
}

int MusicConvert::base40ClassFromKern(const char* token)
{
    int n = base40FromKern(token);
    return n < 0 ? n : n % 40;
}

char MusicConvert::letterFromKern(const char* token)
{
    for (const char* p = token; *p != '\0'; p++) {
        char lower = toLower(*p);
        if ((lower >= 'a' && lower <= 'g') || lower == 'r') {
            return lower;
        }
    }
    return 'x';
}

int MusicConvert::base12FromBase40(int base40)
{
    if (base40 < 0) {
        return BASE12_NONE;
    }
    int semitone = semitoneOfClass[base40 % 40];
    if (semitone == NO_SEMITONE) {
        return BASE12_NONE;
    }
    int r = semitone + 12 * (base40 / 40);
    if (r < 0) {
        // C-flat and C-double-flat of octave 0 fold into that octave.
        r += 12;
    }
    return r < 0 ? BASE12_NONE : r;
}

int MusicConvert::base40FromBase12(int base12)
{
    int remainder = base12 % 12;
    int pitchClass = remainder < 0 ? 2 : base12Classes[remainder];
    long long value = pitchClass + 40LL * (base12 / 12);
    if (value < INT_MIN || value > INT_MAX) {
        return ENUM_NONE;
    }
    return static_cast<int>(value);
}

char* MusicConvert::kernFromBase40(char* buffer, int base40)
{
    // Negative classes have no name and so give the empty text; the
    // octave is checked where the text is written.
    return writeKernPitch(buffer, base40 / 40, pitchClassNames().getName(base40 % 40));
}

char* MusicConvert::kernFromBase12(char* buffer, int base12)
{
    int remainder = base12 % 12;
    // A negative remainder has no spelling: the empty text.
    return writeKernPitch(buffer, base12 / 12, remainder < 0 ? "" : base12Names[remainder]);
}

int MusicConvert::base40FromPitchName(const char* name)
{
    std::size_t length = std::strlen(name);
    std::size_t digit = length;
    while (digit > 0 && !isDigit(name[digit - 1])) {
        digit--;
    }
    if (digit <= 1) {
        fatal(Stream::Error, "Error: could not find octave in string: ", name);
    }
    digit--;
    // Class names are at most three characters; a longer one cannot match
    // and is not copied. An unknown name looks up as ENUM_NONE; the sum then
    // names an octave that kernFromBase40 rejects.
    int pitchClass = ENUM_NONE;
    char shortName[8];
    if (digit < sizeof shortName) {
        std::memcpy(shortName, name, digit);
        shortName[digit] = '\0';
        pitchClass = pitchClassNamesF().getNumber(shortName);
    }
    return pitchClass + 40 * (name[digit] - '0');
}

char* MusicConvert::kernFromPitchName(char* buffer, const char* name)
{
    return kernFromBase40(buffer, base40FromPitchName(name));
}

int MusicConvert::keyNumberFromFrequency(double frequency, double reference)
{
    // 69.5 rounds to the nearest key, the reference sounding as key 69.
    double key = 12.0 * std::log2(frequency / reference) + 69.5;
    if (!(key > INT_MIN && key < INT_MAX)) {
        return -1;
    }
    return static_cast<int>(key);
}

}  // namespace tonaria
