#ifndef TONARIA_PERFORMANCE_JSONTEXT_H
#define TONARIA_PERFORMANCE_JSONTEXT_H

#include <cstddef>
#include <string_view>

namespace tonaria {

class OutputSink;

// The characters writeJsonString may need for a text of n bytes.
constexpr std::size_t jsonStringRoom(std::size_t n) { return 6 * n + 2; }

// A JSON string, quotes included, escaped per RFC 8259: quote, backslash
// and control characters escaped, each byte that is not part of well-formed
// UTF-8 written as U+FFFD, so that any input gives valid JSON.
char* putJsonString(char* out, std::string_view text);
void writeJsonString(OutputSink& out, std::string_view text);

}  // namespace tonaria

#endif
