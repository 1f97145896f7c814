#ifndef TONARIA_PERFORMANCE_CSVWRITER_H
#define TONARIA_PERFORMANCE_CSVWRITER_H

#include "tonaria/performance/Performance.h"

namespace tonaria {

class OutputSink;

enum class TableFormat { Csv, Tsv };

// The note table of a performance, one header and one row per note (the
// columns of noteColumnName), as CSV (RFC 4180: CR LF, fields quoted where
// needed) or as TSV (LF, never quoted). Flushes the sink at the end.
void writeNoteTable(const Performance& performance, TableFormat format, OutputSink& out);

}  // namespace tonaria

#endif
