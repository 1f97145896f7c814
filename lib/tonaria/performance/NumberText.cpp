#include "tonaria/performance/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "tonaria/performance/OutputSink.h"

namespace tonaria {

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
