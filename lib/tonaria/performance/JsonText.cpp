/*
 * Turns arbitrary bytes into a quoted JSON string in one pass. writeJsonString reserves worst-case
 * room in the sink, has putJsonString fill it and commits the end pointer that comes back.
 * putJsonString does no bounds checks, so a direct caller must provide jsonStringRoom(text.size())
 * characters. Bytes from 0x80 up are copied or replaced as utf8Length decides.
 */
#include "tonaria/performance/JsonText.h"

#include <algorithm>
#include <cstring>

#include "tonaria/performance/OutputSink.h"

namespace tonaria {

namespace {

// The length of the well-formed UTF-8 sequence at p (of at most left
// bytes), or 0 when the byte there does not begin one: overlong forms,
// surrogates and values past U+10FFFF are not well formed.
std::size_t utf8Length(const unsigned char* p, std::size_t left)
{
    unsigned char c = p[0];
    std::size_t length;
    // These bounds apply to the second byte only; some lead bytes narrow them.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        // E0 before a byte under A0 would be overlong, and ED before one above 9F a surrogate.
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first so that a truncated sequence is never read past its end.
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

void writeJsonString(OutputSink& out, std::string_view text)
{
    // One control byte can grow to six characters, so three bytes may need 20 with the quotes.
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
                // Only one byte is skipped, so the next is examined afresh: E2 82 41 gives two
                // replacement characters, then A.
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

}  // namespace tonaria
