#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/Ascii.h"
#include "tonaria/foundation/Rational.h"

namespace tonaria {

namespace {

// Rhythm numbers saturate here: a longer digit run still reads as a tiny
// positive duration instead of overflowing (4 / 10^18 quarter notes).
constexpr std::uint64_t MAX_RHYTHM_NUMBER = 1000000000000000000ULL;

// Beyond this many dots (or **koto halvings) 2^-d is zero in a double.
constexpr int MAX_DOTS = 1100;

// Reads a run of digits starting at p, saturating; returns the end of the run.
const char* readNumber(const char* p, std::uint64_t& value)
{
    value = 0;
    for (; isDigit(*p); p++) {
        if (value < MAX_RHYTHM_NUMBER) {
            value = value * 10 + static_cast<std::uint64_t>(*p - '0');
            if (value > MAX_RHYTHM_NUMBER) {
                value = MAX_RHYTHM_NUMBER;
            }
        }
    }
    return p;
}

// Each dot adds half of the previous addition: base x (2 - 2^-d).
double dotted(double base, int dots) { return base * (2.0 - std::ldexp(1.0, -dots)); }

// True when q lies at or just above an integer.
bool nearInteger(double q) { return q - std::trunc(q) < 0.002; }

// Writes the integer part of q (|q| < 9e18) and then the dots.
char* writeReciprocal(char* buffer, double q, int dots)
{
    char* end = std::to_chars(buffer, buffer + KERN_RHYTHM_BUFFER_SIZE - 4,
                              static_cast<long long>(q))
                    .ptr;
    for (int i = 0; i < dots; i++) {
        *end++ = '.';
    }
    *end = '\0';
    return buffer;
}

}  // namespace

namespace {

// What the duration of a **kern token depends on: the first digit run
// (and an "N%M" rational rhythm right after it), the dots of the first
// subtoken, and whether the digits are zeros only (the long notes).
struct KernRhythm {
    bool haveNumber = false;
    bool rational = false;
    bool nonzeroDigit = false;
    int longestZeroRun = 0;
    int dots = 0;
    std::uint64_t r = 0;
    std::uint64_t m = 0;

    // The undotted value in quarter notes, as numerator / denominator.
    void base(std::uint64_t& numerator, std::uint64_t& denominator) const
    {
        denominator = 1;
        if (!nonzeroDigit) {
            // Zeros alone are the long notes: breve, long, maxima.
            numerator = longestZeroRun >= 3 ? 32 : longestZeroRun == 2 ? 16 : 8;
        } else if (rational) {
            // "N%M" lasts M/N whole notes (a tuplet spanning M wholes);
            // 4 M fits, M being at most 10^18.
            numerator = 4 * m;
            denominator = r;
        } else if (r == 0) {
            numerator = 8;
        } else {
            numerator = 4;
            denominator = r;
        }
    }
};

KernRhythm readKernRhythm(const char* token)
{
    // One pass gathers everything, including which digits and zero runs
    // occur anywhere in the token.
    KernRhythm rhythm;
    bool inFirstSubtoken = true;

    auto noteDigits = [&](const char* from, const char* to) {
        int zeroRun = 0;
        for (; from < to; from++) {
            if (*from == '0') {
                zeroRun++;
                rhythm.longestZeroRun = zeroRun > rhythm.longestZeroRun ? zeroRun : rhythm.longestZeroRun;
            } else {
                zeroRun = 0;
                rhythm.nonzeroDigit = true;
            }
        }
    };

    const char* p = token;
    while (*p != '\0') {
        char c = *p;
        if (isDigit(c)) {
            std::uint64_t value = 0;
            const char* end = readNumber(p, value);
            noteDigits(p, end);
            p = end;
            if (!rhythm.haveNumber) {
                rhythm.haveNumber = true;
                rhythm.r = value;
                if (*p == '%' && isDigit(p[1]) && rhythm.r != 0) {
                    const char* after = readNumber(p + 1, rhythm.m);
                    if (rhythm.m != 0) {
                        rhythm.rational = true;
                        noteDigits(p + 1, after);
                        p = after;
                    }
                }
            }
            continue;
        }
        if (c == ' ') {
            inFirstSubtoken = false;
        } else if (c == '.' && inFirstSubtoken && rhythm.dots < MAX_DOTS) {
            rhythm.dots++;
        }
        p++;
    }
    return rhythm;
}

// base x (2 - 2^-dots) exactly: base x (2^(dots+1) - 1) / 2^dots.
std::optional<Rational> exactDotted(const Rational& base, int dots)
{
    if (dots > 61) {
        return std::nullopt;
    }
    const std::int64_t power = std::int64_t(1) << dots;
    return Rational::multiply(base, Rational(2 * power - 1, power));
}

}  // namespace

double MusicConvert::durationFromKern(const char* token)
{
    const KernRhythm rhythm = readKernRhythm(token);
    if (!rhythm.haveNumber) {
        return 0.0;
    }
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;
    rhythm.base(numerator, denominator);
    // Scaling by 4 commutes with rounding, so this is 4 M / N as ever.
    return dotted(static_cast<double>(numerator) / static_cast<double>(denominator), rhythm.dots);
}

std::optional<Rational> MusicConvert::exactDurationFromKern(const char* token)
{
    const KernRhythm rhythm = readKernRhythm(token);
    if (!rhythm.haveNumber) {
        return Rational();
    }
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;
    rhythm.base(numerator, denominator);
    std::optional<Rational> base = Rational::make(numerator, denominator);
    if (!base) {
        return std::nullopt;
    }
    return exactDotted(*base, rhythm.dots);
}

namespace {

// The halvings ("|") and dots of a **koto note.
void readKotoRhythm(const char* token, int& halvings, int& dots)
{
    halvings = 0;
    dots = 0;
    for (const char* p = token; *p != '\0'; p++) {
        if (*p == '|' && halvings < MAX_DOTS) {
            halvings++;
        } else if (*p == '.' && dots < MAX_DOTS) {
            dots++;
        }
    }
}

}  // namespace

double MusicConvert::durationFromKoto(const char* token)
{
    int halvings = 0;
    int dots = 0;
    readKotoRhythm(token, halvings, dots);
    return dotted(std::ldexp(1.0, -halvings), dots);
}

std::optional<Rational> MusicConvert::exactDurationFromKoto(const char* token)
{
    int halvings = 0;
    int dots = 0;
    readKotoRhythm(token, halvings, dots);
    if (halvings > 62) {
        return std::nullopt;
    }
    return exactDotted(Rational(1, std::int64_t(1) << halvings), dots);
}

char* MusicConvert::kernRhythmFromDuration(char* buffer, double duration, int scale)
{
    struct LongNote {
        double duration;
        const char* text;
    };
    static constexpr LongNote longNotes[] = {
        {8, "0"}, {12, "0."}, {16, "00"}, {24, "00."}, {32, "000"}, {48, "000."},
    };
    for (const LongNote& note : longNotes) {
        if (duration == note.duration) {
            std::memcpy(buffer, note.text, std::strlen(note.text) + 1);
            return buffer;
        }
    }

    double c = 4.0 / duration * scale;
    // Outside the domain (zero, negative, not a number), a reciprocal too
    // large to write, or one that would round to 0 (more than 2000 quarter
    // notes, where "0" would read back as a breve): nothing expresses it.
    if (!(duration > 0) || !(std::fabs(c) < 9e18) || std::fabs(c) < 0.002) {
        std::memcpy(buffer, "q", 2);
        return buffer;
    }
    double f = c - std::trunc(c);
    if (f > 0.998) {
        // A quotient just below an integer is that integer.
        f = 1.0 - f;
        c += 0.002;
    }
    if (f < 0.002) {
        return writeReciprocal(buffer, c, 0);
    }
    // Dotted values are accepted only at or just above an integer. Each
    // quotient is divided in these steps (not shortened to 6, 7 or 7.5
    // over the duration): their rounding decides the near-integer cases.
    double q = 4.0 / (duration / 3.0 * 2.0);
    if (nearInteger(q)) {
        return writeReciprocal(buffer, q, 1);
    }
    q = 4.0 / (duration / 7.0 * 4.0);
    if (nearInteger(q)) {
        return writeReciprocal(buffer, q, 2);
    }
    q = 2.0 / (duration / 15.0 * 4.0);
    if (nearInteger(q)) {
        return writeReciprocal(buffer, q, 3);
    }
    std::memcpy(buffer, "q", 2);
    return buffer;
}

}  // namespace tonaria
