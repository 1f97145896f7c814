#ifndef TONARIA_TOOL_JSONWRITER_H
#define TONARIA_TOOL_JSONWRITER_H

#include <cstddef>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "NumberText.h"

namespace kernevents {

class OutputFile;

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

// The characters writeJsonString may need for a text of n bytes.
constexpr std::size_t jsonStringRoom(std::size_t n) { return 6 * n + 2; }

// A JSON string, quotes included, escaped per RFC 8259: quote, backslash
// and control characters escaped, each byte that is not part of well-formed
// UTF-8 written as U+FFFD, so that any input gives valid JSON.
char* putJsonString(char* out, std::string_view text);
void writeJsonString(OutputFile& out, std::string_view text);
void writeShortest(OutputFile& out, double value);
void writeInteger(OutputFile& out, long long value);

}  // namespace kernevents

#endif
