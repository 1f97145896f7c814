#ifndef TONARIA_TOOL_JSONWRITER_H
#define TONARIA_TOOL_JSONWRITER_H

#include <string_view>

namespace kernevents {

class OutputFile;

// The number formats of the note table. The shortest text that reads back
// to the same double (std::to_chars without a precision), so that a third
// of a second keeps all its digits; and the same for values the rhythm
// analysis keeps in single precision, where the double's extra digits
// would be noise.
void writeShortest(OutputFile& out, double value);
void writeShortestSingle(OutputFile& out, double value);
void writeInteger(OutputFile& out, long long value);

// A JSON string, quotes included, escaped per RFC 8259: quote, backslash
// and control characters escaped, each byte that is not part of well-formed
// UTF-8 written as U+FFFD, so that any input gives valid JSON.
void writeJsonString(OutputFile& out, std::string_view text);

}  // namespace kernevents

#endif
