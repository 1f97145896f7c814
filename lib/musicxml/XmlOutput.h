#ifndef TONARIA_MUSICXML_XMLOUTPUT_H
#define TONARIA_MUSICXML_XMLOUTPUT_H

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tonaria/musicxml/MusicXml.h"

namespace tonaria::detail {

// The text of a document on its way to a sink: collected in a buffer and
// handed over in large pieces.
class XmlOutput {
public:
    explicit XmlOutput(MusicXmlSink& sink) : sink_(sink), buffer_(CAPACITY) {}
    XmlOutput(const XmlOutput&) = delete;
    XmlOutput& operator=(const XmlOutput&) = delete;

    XmlOutput& raw(std::string_view text)
    {
        if (text.size() > CAPACITY - used_) {
            flush();
            if (text.size() > CAPACITY) {
                sink_.write(text);
                return *this;
            }
        }
        std::memcpy(buffer_.data() + used_, text.data(), text.size());
        used_ += text.size();
        return *this;
    }
    XmlOutput& number(long long value)
    {
        char digits[24];
        char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        return raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    // The shortest text that reads back as the value.
    XmlOutput& decimal(double value);
    // Character data or an attribute value: markup characters escaped,
    // what XML cannot hold left out, and bytes that are no UTF-8 read as
    // Latin-1, the encoding older scores use.
    XmlOutput& text(std::string_view text);
    XmlOutput& indent(int depth)
    {
        static constexpr std::string_view spaces = "                                ";
        const auto width = static_cast<std::size_t>(depth + nesting_) * 2;
        return raw(spaces.substr(0, std::min(spaces.size(), width)));
    }
    // Depths count from here on this many levels further in (a measure's
    // writers know their depth within the measure only).
    void nest(int levels) { nesting_ = levels; }
    // "<name>value</name>" on a line of its own.
    XmlOutput& element(int depth, std::string_view name, std::string_view value)
    {
        indent(depth).raw("<").raw(name).raw(">").text(value).raw("</").raw(name).raw(">\n");
        return *this;
    }
    XmlOutput& element(int depth, std::string_view name, long long value)
    {
        indent(depth).raw("<").raw(name).raw(">").number(value).raw("</").raw(name).raw(">\n");
        return *this;
    }
    // Hands what is collected to the sink (which it does by itself
    // whenever the buffer is full).
    void flush()
    {
        if (used_ > 0) {
            sink_.write(std::string_view(buffer_.data(), used_));
            used_ = 0;
        }
    }

private:
    static constexpr std::size_t CAPACITY = 1 << 18;
    MusicXmlSink& sink_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    int nesting_ = 0;
};

}  // namespace tonaria::detail

#endif
