#include <gtest/gtest.h>

#include <string>

#include "tonaria/performance/JsonText.h"
#include "tonaria/performance/OutputSink.h"

namespace {

std::string written(const std::string& text)
{
    tonaria::StringSink out;
    tonaria::writeJsonString(out, text);
    out.flush();
    return out.text();
}

}  // namespace

TEST(JsonString, EscapesWhatJsonForbidsAndReplacesWhatIsNotUtf8)
{
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\" \\ now", "\"say \\\"hi\\\" \\\\ now\""},
        {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        // Well formed: two, three and four bytes, kept as they are.
        {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5\""},
        // A stray continuation byte, a Latin-1 byte, a cut sequence at the
        // end, an overlong form, a surrogate, past U+10FFFF.
        {"\x80", "\"\xEF\xBF\xBD\""},
        {"caf\xE9!", "\"caf\xEF\xBF\xBD!\""},
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written(c.text), c.json)
            << c.text;
    }
}
