/*
 * Formats numbers and character data so that they can stand in an XML document. Text is taken from
 * left to right: ASCII is escaped, copied or dropped, a well-formed UTF-8 sequence is copied
 * whole, and a byte that starts none is treated as Latin-1. The result is therefore UTF-8 even for
 * input in mixed encodings.
 */
#include "tonaria/musicxml/XmlOutput.h"

#include <cmath>

namespace tonaria::detail {

namespace {

// The length of the well-formed UTF-8 sequence at the start of text that
// XML may hold, 0 when there is none.
std::size_t utf8Length(std::string_view text)
{
    // Text must not be empty, as its first byte is read at once.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    // C0 and C1 could only start overlong forms, so they get length 0. Bytes above F4 fall into
    // the three-byte case here and are turned away by the next test.
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; i++) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    unsigned long code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; i++) {
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Indexed by length: the smallest code that needs that many bytes. E0 80 80 decodes to 0,
    // below 0x800, and is refused as overlong.
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
        code == 0xFFFF) {
        return 0;
    }
    return length;
}

}  // namespace

XmlOutput& XmlOutput::decimal(double value)
{
    char digits[32];
    // Infinity and NaN have no decimal form, so 0 is written for them.
    if (!std::isfinite(value)) {
        value = 0.0;
    }
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

XmlOutput& XmlOutput::text(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '&':
                raw("&amp;");
                break;
            case '<':
                raw("&lt;");
                break;
            case '>':
                raw("&gt;");
                break;
            case '"':
                raw("&quot;");
                break;
            default:
                // Control characters other than the tab have no place in XML.
                if (c >= 0x20 || c == '\t') {
                    raw(text.substr(i, 1));
                }
                break;
            }
            i++;
            continue;
        }
        const std::size_t length = utf8Length(text.substr(i));
        if (length > 0) {
            raw(text.substr(i, length));
            i += length;
            continue;
        }
        // Bytes 80 to 9F are control codes in Latin-1 and are dropped. The rest become two bytes:
        // E9 turns into C3 A9.
        if (c >= 0xA0) {
            const char latin[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            raw(std::string_view(latin, 2));
        }
        i++;
    }
    return *this;
}

}  // namespace tonaria::detail
