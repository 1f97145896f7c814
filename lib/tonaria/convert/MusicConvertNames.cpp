#include <charconv>
#include <cstdlib>
#include <cstring>

#include "tonaria/convert/ChordTypes.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/convert/PitchClass.h"
#include "tonaria/foundation/DynArray.h"
#include "tonaria/foundation/Fatal.h"

namespace tonaria {

namespace {

// The major tonic of each key signature -7..7 (index signature + 7): its
// base-40 offset above C, its letter index (C 0 .. B 6) and accidental.
struct Tonic {
    int offset;
    int letter;
    int accidental;
};

constexpr Tonic keyTonics[15] = {
    {-1, 0, -1},  // C-
    {22, 4, -1},  // G-
    {5, 1, -1},   // D-
    {28, 5, -1},  // A-
    {11, 2, -1},  // E-
    {34, 6, -1},  // B-
    {17, 3, 0},   // F
    {0, 0, 0},    // C
    {23, 4, 0},   // G
    {6, 1, 0},    // D
    {29, 5, 0},   // A
    {12, 2, 0},   // E
    {35, 6, 0},   // B
    {18, 3, 1},   // F#
    {1, 0, 1},    // C#
};

// The tonic a transposition lands on, by its offset above C (0..39). Only
// the fifteen tonics of key signatures are told apart; other spellings
// count as C.
Tonic tonicAtOffset(int r)
{
    switch (r) {
    case 0: return {0, 0, 0};
    case 1: return {1, 0, 1};
    case 5: return {5, 1, -1};
    case 6: return {6, 1, 0};
    case 11: return {11, 2, -1};
    case 12: return {12, 2, 0};
    case 17: return {17, 3, 0};
    case 18: return {18, 3, 1};
    case 22: return {22, 4, -1};
    case 23: return {23, 4, 0};
    case 28: return {28, 5, -1};
    case 29: return {29, 5, 0};
    case 34: return {34, 6, -1};
    case 35: return {35, 6, 0};
    case 39: return {39, 0, -1};
    default: return {r, 0, 0};
    }
}

constexpr const char* clefSigns[9] = {"G", "C", "F", "Gv", "Cv", "Fv", "G^", "C^", "F^"};
// Line code 1 is the top line; 0 means the line is not given.
constexpr const char* clefLines[6] = {"X", "5", "4", "3", "2", "1"};

constexpr int majorSteps[7] = {0, 6, 12, 17, 23, 29, 35};
constexpr int minorSteps[7] = {0, 6, 11, 17, 23, 28, 34};
constexpr int harmonicMinorSteps[7] = {0, 6, 11, 17, 23, 28, 35};

}  // namespace

double MusicConvert::beatsFromMeter(const char* text)
{
    if (std::strchr(text, '+') != nullptr) {
        fatal(Stream::Error, "Error: cannot handle time signature: ", text, " yet.");
    }
    if (text[0] == '\0') {
        return 0.0;
    }
    // The first character is the marker ("M"); the numerator follows.
    return static_cast<double>(std::strtol(text + 1, nullptr, 10));
}

double MusicConvert::beatDurationFromMeter(const char* text)
{
    const char* slash = std::strchr(text, '/');
    if (slash == nullptr) {
        fatal(Stream::Error, "Error: poorly formed time signature: ", text);
    }
    return durationFromKern(slash + 1);
}

char* MusicConvert::clefNameFromCode(char* buffer, int code)
{
    int sign = code / 10;
    int line = code % 10;
    if (code < 0 || sign > 8 || line > 5) {
        std::memcpy(buffer, "X", 2);
        return buffer;
    }
    size_t signLength = std::strlen(clefSigns[sign]);
    std::memcpy(buffer, clefSigns[sign], signLength);
    std::memcpy(buffer + signLength, clefLines[line], 2);
    return buffer;
}

char* MusicConvert::transpositionText(char* buffer, int interval, int signature)
{
    const Tonic& from = (signature >= -7 && signature <= 7) ? keyTonics[signature + 7] : keyTonics[7];
    Tonic to = tonicAtOffset(base40ClassOf(static_cast<long long>(interval) + from.offset + 400));
    int steps = to.letter - from.letter;
    if (steps < 0) {
        steps += 7;
    }
    if (interval < 0) {
        steps -= 7;
    }
    int change = to.accidental - from.accidental;
    // At most "d-7c-2" and the terminator.
    char* p = buffer;
    *p++ = 'd';
    p = std::to_chars(p, p + 4, steps).ptr;
    *p++ = 'c';
    p = std::to_chars(p, p + 4, change).ptr;
    *p = '\0';
    return buffer;
}

DynArray<int> MusicConvert::scaleFromKey(int tonic, int mode)
{
    const int* steps = nullptr;
    switch (mode) {
    case MODE_MAJOR:
    case MODE_IONIAN:
        steps = majorSteps;
        break;
    case MODE_MINOR:
    case MODE_AEOLIAN:
        steps = minorSteps;
        break;
    case MODE_HARMONIC_MINOR:
        steps = harmonicMinorSteps;
        break;
    default:
        warn(Stream::Error, "unknown mode: ", mode);
        return DynArray<int>();
    }
    DynArray<int> scale(7);
    for (int i = 0; i < 7; i++) {
        scale[i] = base40ClassOf(static_cast<long long>(tonic) + steps[i]);
    }
    return scale;
}

}  // namespace tonaria
