/*
 * Turns numbers and text into JSON characters. The put functions write at a pointer the caller
 * supplies and return the position after the last character; the write functions reserve the
 * worst-case room in an OutputFile, let the matching put function fill it, and commit the end it
 * returns. The put functions take no size, so the room must be there before the call.
 */
#include "JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>

#include "OutputFile.h"

namespace kernevents {

namespace {

// The length of the well-formed UTF-8 sequence at p (of at most left
// bytes), or 0 when the byte there does not begin one: overlong forms,
// surrogates and values past U+10FFFF are not well formed.
std::size_t utf8Length(const unsigned char* p, std::size_t left)
{
    unsigned char c = p[0];
    std::size_t length;
    // These limits apply to the second byte only; later bytes of a sequence may take the full 0x80
    // to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // After 0xE0, a second byte below 0xA0 would encode a value under U+0800, which fits in
        // two bytes; after 0xED, one above 0x9F would encode a surrogate.
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first, so p[1] is read only when at least two bytes remain.
    if (left < length || p[1] < low || p[1] > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; k++) {
        if (p[k] < 0x80 || p[k] > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

// A whole number of at most six digits has one shortest text, its digits
// (what to_chars gives too): written by the integer conversion, many
// times faster than the general one. -0 keeps its sign.
template <typename Real>
char* putShortestReal(char* out, Real value)
{
    // The range is tested before the cast because converting an out-of-range value to int is
    // undefined. NaN and the infinities fail this test and reach the finite check below.
    if (value > Real(-1000000) && value < Real(1000000)) {
        int whole = static_cast<int>(value);
        if (static_cast<Real>(whole) == value && !(whole == 0 && std::signbit(value))) {
            return putInteger(out, whole);
        }
    }
    if (!std::isfinite(value)) {
        return std::copy_n("null", 4, out);
    }
    // The type of Real picks the overload: 0.1f gives "0.1", where the same value widened to
    // double would give "0.10000000149011612".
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

void writeShortest(OutputFile& out, double value)
{
    char* p = out.reserve(TABLE_NUMBER_ROOM);
    out.commit(putShortest(p, value));
}

void writeInteger(OutputFile& out, long long value)
{
    char* p = out.reserve(TABLE_NUMBER_ROOM);
    out.commit(putInteger(p, value));
}

void writeJsonString(OutputFile& out, std::string_view text)
{
    char* p = out.reserve(jsonStringRoom(text.size()));
    out.commit(putJsonString(p, text));
}

char* putJsonString(char* p, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    *p++ = '"';
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        unsigned char c = bytes[i];
        if (c >= 0x80) {
            std::size_t length = utf8Length(bytes + i, size - i);
            if (length == 0) {
                // U+FFFD REPLACEMENT CHARACTER, one per stray byte.
                *p++ = '\xEF';
                *p++ = '\xBF';
                *p++ = '\xBD';
                // Only the one byte is skipped, so those after it are examined afresh: E2 82 41
                // gives two replacement characters and then "A".
                i++;
            } else {
                for (std::size_t k = 0; k < length; k++) {
                    *p++ = static_cast<char>(bytes[i + k]);
                }
                i += length;
            }
            continue;
        }
        i++;
        switch (c) {
        case '"':
            *p++ = '\\';
            *p++ = '"';
            break;
        case '\\':
            *p++ = '\\';
            *p++ = '\\';
            break;
        case '\n':
            *p++ = '\\';
            *p++ = 'n';
            break;
        case '\r':
            *p++ = '\\';
            *p++ = 'r';
            break;
        case '\t':
            *p++ = '\\';
            *p++ = 't';
            break;
        default:
            if (c < 0x20) {
                *p++ = '\\';
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = hex[c >> 4];
                *p++ = hex[c & 0xF];
            } else {
                *p++ = static_cast<char>(c);
            }
            break;
        }
    }
    *p++ = '"';
    return p;
}

}  // namespace kernevents
