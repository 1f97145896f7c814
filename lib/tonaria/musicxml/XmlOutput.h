#ifndef TONARIA_MUSICXML_XMLOUTPUT_H
#define TONARIA_MUSICXML_XMLOUTPUT_H

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "tonaria/performance/OutputSink.h"

namespace tonaria::detail {

// The text of a document on its way to a sink, which buffers it.
class XmlOutput {
public:
    explicit XmlOutput(OutputSink& sink) : sink_(sink) {}
    XmlOutput(const XmlOutput&) = delete;
    XmlOutput& operator=(const XmlOutput&) = delete;

    XmlOutput& raw(std::string_view text)
    {
        sink_.write(text);
        return *this;
    }
    XmlOutput& number(long long value)
    {
        char* out = sink_.reserve(24);
        sink_.commit(std::to_chars(out, out + 24, value).ptr);
        return *this;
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

private:
    OutputSink& sink_;
    int nesting_ = 0;
};

}  // namespace tonaria::detail

#endif
