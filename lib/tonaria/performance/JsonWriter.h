#ifndef TONARIA_PERFORMANCE_JSONWRITER_H
#define TONARIA_PERFORMANCE_JSONWRITER_H

#include <string_view>

#include "tonaria/performance/Performance.h"

namespace tonaria {

class OutputSink;

// The JSON document of a performance: {"file": fileName, "notes": [one
// object per note, the note table's columns as members], "events": [the
// other events, each with its "type" (eventKindName) and time]}. Flushes
// the sink at the end.
void writeJson(const Performance& performance, std::string_view fileName, OutputSink& out);

}  // namespace tonaria

#endif
