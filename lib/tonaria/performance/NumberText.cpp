#include "tonaria/performance/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "tonaria/performance/OutputSink.h"

namespace tonaria {

namespace {

// A double on the grid of 1/256 and below a million in magnitude, not
// whole: the positions and beats of notes that no tuplet divides, and
// times at tempos that divide 60 by a power of two. Its exact decimal
// digits (at most eight after the point) are its shortest text, which
// fixed notation writes (any shorter decimal lies 1e-8 or more away, far
// beyond half its last bit): written by integer arithmetic, many times
// faster than the general conversion, and the same text for every such
// value.
char* putExactDecimals(char* out, double value)
{
    if (value < 0.0) {
        *out++ = '-';
        value = -value;
    }
    const long long scaled = static_cast<long long>(value * 256.0);
    out = std::to_chars(out, out + TABLE_NUMBER_ROOM, scaled >> 8).ptr;
    // 1/256 is 390625e-8: the eight decimals of the fraction.
    long long digits = (scaled & 255) * 390625;
    char decimals[8];
    for (int d = 7; d >= 0; d--) {
        decimals[d] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    int kept = 8;
    while (decimals[kept - 1] == '0') {
        kept--;
    }
    *out++ = '.';
    return std::copy_n(decimals, kept, out);
}

}  // namespace

// A whole number of at most six digits has one shortest text, its digits
// (what to_chars gives too): written by the integer conversion, many
// times faster than the general one. -0 keeps its sign.
template <typename Real>
char* putShortestReal(char* out, Real value)
{
    if (value > Real(-1000000) && value < Real(1000000)) {
        int whole = static_cast<int>(value);
        if (static_cast<Real>(whole) == value && !(whole == 0 && std::signbit(value))) {
            return putInteger(out, whole);
        }
    }
    if (!std::isfinite(value)) {
        return std::copy_n("null", 4, out);
    }
    if constexpr (std::is_same_v<Real, double>) {
        if (value > -1000000.0 && value < 1000000.0 && std::floor(value * 256.0) == value * 256.0 &&
            std::floor(value) != value) {
            return putExactDecimals(out, value);
        }
    }
    return std::to_chars(out, out + TABLE_NUMBER_ROOM, value).ptr;
}

char* putShortest(char* out, double value) { return putShortestReal(out, value); }

char* putShortestSingle(char* out, float value) { return putShortestReal(out, value); }

char* ShortestCache::put(char* out, double value)
{
    return doubles_.put(out, bitsOf(value), [value](char* text) { return putShortest(text, value); });
}

char* ShortestCache::putSingle(char* out, float value)
{
    return singles_.put(out, bitsOf(value), [value](char* text) { return putShortestSingle(text, value); });
}

void writeShortest(OutputSink& out, double value)
{
    char* p = out.reserve(TABLE_NUMBER_ROOM);
    out.commit(putShortest(p, value));
}

void writeInteger(OutputSink& out, long long value)
{
    char* p = out.reserve(TABLE_NUMBER_ROOM);
    out.commit(putInteger(p, value));
}

}  // namespace tonaria
