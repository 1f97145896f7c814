#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string_view>

#include "tonaria/foundation/Ascii.h"
#include "tonaria/musicxml/ScoreModel.h"

namespace tonaria::detail {

const char* const NOTE_TYPES[14] = {"maxima", "long", "breve", "whole", "half", "quarter", "eighth",
                                    "16th", "32nd", "64th", "128th", "256th", "512th", "1024th"};

namespace {

// Rhythm numbers saturate where durationFromKern saturates them.
constexpr long long MAX_RHYTHM_NUMBER = 1000000000000000000LL;
// Beyond this many dots a fraction no longer fits; such notes are drawn
// with as many and last as durationFromKern says all the same.
constexpr int MAX_EXACT_DOTS = 16;

// The first digit run of a piece, its "%M" and its dots, as
// durationFromKern reads them.
struct RhythmText {
    bool haveNumber = false;
    long long number = 0;
    long long divisor = 0;  // of "N%M"; 0 for none
    bool nonzeroDigit = false;
    int longestZeroRun = 0;
    int dots = 0;
};

RhythmText readRhythmText(std::string_view piece)
{
    RhythmText text;
    std::size_t p = 0;
    auto digits = [&](long long& value) {
        value = 0;
        int zeroRun = 0;
        for (; p < piece.size() && isDigit(piece[p]); p++) {
            if (piece[p] == '0') {
                zeroRun++;
                text.longestZeroRun = std::max(text.longestZeroRun, zeroRun);
            } else {
                zeroRun = 0;
                text.nonzeroDigit = true;
            }
            if (value < MAX_RHYTHM_NUMBER) {
                value = std::min(value * 10 + (piece[p] - '0'), MAX_RHYTHM_NUMBER);
            }
        }
    };
    while (p < piece.size()) {
        if (isDigit(piece[p])) {
            long long value = 0;
            digits(value);
            if (!text.haveNumber) {
                text.haveNumber = true;
                text.number = value;
                if (p + 1 < piece.size() && piece[p] == '%' && isDigit(piece[p + 1]) && value != 0) {
                    const std::size_t at = p;
                    p++;
                    long long m = 0;
                    digits(m);
                    if (m != 0) {
                        text.divisor = m;
                    } else {
                        p = at;
                    }
                }
            }
            continue;
        }
        text.dots += piece[p] == '.' ? 1 : 0;
        p++;
    }
    return text;
}

Fraction reduced(long long n, long long d)
{
    long long g = std::gcd(n, d);
    return g > 1 ? Fraction{n / g, d / g} : Fraction{n, d};
}

// Whole notes per note of the rhythm (4 for a quarter): the rhythm number
// and its "%M" as a fraction; zeros alone are the long notes.
Fraction notesPerWhole(const RhythmText& text)
{
    if (!text.nonzeroDigit) {
        return text.longestZeroRun >= 3 ? Fraction{1, 8} : text.longestZeroRun == 2 ? Fraction{1, 4} : Fraction{1, 2};
    }
    if (text.divisor != 0) {
        return reduced(text.number, text.divisor);
    }
    return text.number == 0 ? Fraction{1, 2} : Fraction{text.number, 1};
}

// The note value 2^k per whole (k = 0 whole, 2 quarter, -1 breve) at or
// below a number of notes per whole, and the tuplet ratio that makes it.
NoteLook lookOfRate(Fraction rate, int dots)
{
    int k = 0;
    const double q = static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator);
    k = static_cast<int>(std::floor(std::log2(q) + 1e-9));
    k = std::clamp(k, -3, 10);
    NoteLook look;
    look.type = WHOLE_TYPE + k;
    look.dots = std::min(dots, 8);
    // actual / normal = rate / 2^k
    long long actual = rate.numerator;
    long long normal = rate.denominator;
    if (k >= 0) {
        normal <<= k;
    } else {
        actual <<= -k;
    }
    Fraction ratio = reduced(actual, normal);
    look.actual = ratio.numerator;
    look.normal = ratio.denominator;
    return look;
}

bool isPowerOfTwo(long long n) { return n > 0 && (n & (n - 1)) == 0; }

// The plain value (no tuplet) with up to three dots that lasts exactly
// numerator / denominator quarter notes, if there is one.
std::optional<NoteLook> plainLook(long long numerator, long long denominator)
{
    for (int dots = 0; dots <= 3; dots++) {
        // base = value * 2^dots / (2^(dots+1) - 1) must be 4 / 2^k.
        const long long scale = (1LL << (dots + 1)) - 1;
        if (numerator % scale != 0) {
            continue;
        }
        Fraction base = reduced(numerator / scale * (1LL << dots), denominator);
        // 2^k = 4 / base = 4 * den / num
        Fraction rate = reduced(4 * base.denominator, base.numerator);
        int k = 0;
        if (rate.denominator == 1 && isPowerOfTwo(rate.numerator)) {
            k = static_cast<int>(std::log2(static_cast<double>(rate.numerator)) + 0.5);
        } else if (rate.numerator == 1 && isPowerOfTwo(rate.denominator)) {
            k = -static_cast<int>(std::log2(static_cast<double>(rate.denominator)) + 0.5);
        } else {
            continue;
        }
        if (k < -3 || k > 10) {
            continue;
        }
        NoteLook look;
        look.type = WHOLE_TYPE + k;
        look.dots = dots;
        return look;
    }
    return std::nullopt;
}

}  // namespace

Fraction rhythmOfPiece(std::string_view piece)
{
    const RhythmText text = readRhythmText(piece);
    if (!text.haveNumber) {
        return {0, 1};
    }
    const Fraction rate = notesPerWhole(text);
    // 4 / rate quarter notes, dotted: x (2^(d+1) - 1) / 2^d.
    const int dots = std::min(text.dots, MAX_EXACT_DOTS);
    long long numerator = 4 * rate.denominator;
    long long denominator = rate.numerator;
    const long long dotted = (1LL << (dots + 1)) - 1;
    if (numerator > (1LL << 40) || denominator > (1LL << 40)) {
        return reduced(numerator, denominator);
    }
    return reduced(numerator * dotted, denominator << dots);
}

NoteLook lookOfPiece(std::string_view piece)
{
    const RhythmText text = readRhythmText(piece);
    if (!text.haveNumber) {
        return {};
    }
    const Fraction rate = notesPerWhole(text);
    // A rational rhythm that is a plain value is written as one.
    if (text.divisor != 0 && text.dots == 0 && rate.numerator < (1LL << 40) && rate.denominator < (1LL << 40)) {
        if (std::optional<NoteLook> plain = plainLook(4 * rate.denominator, rate.numerator)) {
            return *plain;
        }
    }
    return lookOfRate(rate, text.dots);
}

NoteLook lookOfDuration(Ticks duration, Ticks ticksPerQuarter, long long actual, long long normal)
{
    // The value as written, in quarters: the tuplet's share undone.
    NoteLook look;
    constexpr long long LIMIT = 1LL << 30;
    if (duration < LIMIT && actual < LIMIT && ticksPerQuarter < LIMIT && normal < LIMIT) {
        if (std::optional<NoteLook> plain = plainLook(duration * actual, ticksPerQuarter * normal)) {
            look = *plain;
        }
    }
    if (look.type < 0) {
        const double written = static_cast<double>(duration) / static_cast<double>(ticksPerQuarter) *
                               static_cast<double>(actual) / static_cast<double>(normal);
        look.type = WHOLE_TYPE + std::clamp(static_cast<int>(std::ceil(std::log2(4.0 / written) - 1e-9)), -3, 10);
    }
    look.actual = actual;
    look.normal = normal;
    return look;
}

}  // namespace tonaria::detail
