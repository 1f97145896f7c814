#ifndef TONARIA_PERFORMANCE_NUMBERTEXT_H
#define TONARIA_PERFORMANCE_NUMBERTEXT_H

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tonaria {

class OutputSink;

// Every number text of the outputs is made here: the listing's "%g"
// numbers and the note table's shortest round-trip texts.

// Room for any double in general notation with 6 significant digits
// ("-1.23457e+308") and any 64-bit integer.
constexpr std::size_t NUMBER_ROOM = 32;

// The number formats of the listing. Each writes at out, which holds
// NUMBER_ROOM characters, and returns the end of what it wrote. Inline:
// they run several times for every line of output.

// Exactly what printf's "%g" writes: general notation, 6 significant digits.
inline char* putNumber(char* out, double value)
{
    // Keys, velocities and most times are whole numbers of at most six
    // digits, which "%g" writes as plain integers; the integer conversion
    // is many times faster than the general one.
    if (value > -999999.5 && value < 999999.5) {
        int whole = static_cast<int>(value);
        if (static_cast<double>(whole) == value && !(whole == 0 && std::signbit(value))) {
            return std::to_chars(out, out + NUMBER_ROOM, whole).ptr;
        }
    }
    return std::to_chars(out, out + NUMBER_ROOM, value, std::chars_format::general, 6).ptr;
}

// An integer in decimal.
inline char* putNumber(char* out, long long value)
{
    return std::to_chars(out, out + NUMBER_ROOM, value).ptr;
}

// The texts of the numbers written last, found again by the value's bits.
// The same few values come back throughout an output (a quarter note at a
// steady tempo, a chord's notes, a table's beats), and copying a text is
// far cheaper than the general conversion; a value is always written as
// convert writes it, so one cache serves one conversion only.
template <int INDEX_BITS>
class NumberTextCache {
public:
    // convert(text) writes the value at text (NUMBER_ROOM characters) and
    // returns its end; out must hold NUMBER_ROOM characters too.
    template <typename Convert>
    char* put(char* out, std::uint64_t bits, Convert&& convert)
    {
        Entry& entry = entries_[(bits * 0x9E3779B97F4A7C15ULL) >> (64 - INDEX_BITS)];
        if (entry.length == 0 || entry.bits != bits) {
            entry.length = static_cast<unsigned char>(convert(entry.text) - entry.text);
            entry.bits = bits;
        }
        std::memcpy(out, entry.text, sizeof entry.text);
        return out + entry.length;
    }

private:
    struct Entry {
        std::uint64_t bits = 0;
        unsigned char length = 0;  // 0: not yet used
        char text[NUMBER_ROOM] = {};
    };
    Entry entries_[1 << INDEX_BITS];
};

// The bits of a double, the key of its text in a NumberTextCache.
inline std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// putNumber(double) through a NumberTextCache.
class NumberCache {
public:
    char* put(char* out, double value)
    {
        return cache_.put(out, bitsOf(value), [value](char* text) { return putNumber(text, value); });
    }

private:
    NumberTextCache<8> cache_;
};

// Room that putShortest, putShortestSingle and putInteger may need: any
// double's shortest text ("-2.2250738585072014e-308") fits.
constexpr std::size_t TABLE_NUMBER_ROOM = NUMBER_ROOM;

// The number formats of the note table. The shortest text that reads back
// to the same double (std::to_chars without a precision), so that a third
// of a second keeps all its digits; the same for values the rhythm analysis
// keeps in single precision, where a double's extra digits would be noise.
// A value that is not finite (which the tool never makes: the tempo is
// checked) is written "null", so that the text stays readable.
char* putShortest(char* out, double value);
char* putShortestSingle(char* out, float value);

// An integer in decimal. Inline, with the small values written directly:
// a table row holds eight integers, most of them one or two digits.
inline char* putInteger(char* out, long long value)
{
    if (value >= 0 && value < 100) {
        if (value >= 10) {
            *out++ = static_cast<char>('0' + value / 10);
        }
        *out++ = static_cast<char>('0' + value % 10);
        return out;
    }
    return std::to_chars(out, out + TABLE_NUMBER_ROOM, value).ptr;
}

// putShortest and putShortestSingle through a NumberTextCache each: a
// table repeats the same onsets, beats and lengths row after row.
class ShortestCache {
public:
    char* put(char* out, double value);
    char* putSingle(char* out, float value);

private:
    NumberTextCache<9> doubles_;
    NumberTextCache<9> singles_;
};

// The table's number texts straight into a sink.
void writeShortest(OutputSink& out, double value);
void writeInteger(OutputSink& out, long long value);

}  // namespace tonaria

#endif
