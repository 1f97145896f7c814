#include "tonaria/performance/CsvWriter.h"

#include <algorithm>
#include <string_view>

#include "tonaria/performance/NoteCells.h"
#include "tonaria/performance/OutputSink.h"

namespace tonaria {

using namespace detail;

namespace {

// RFC 4180: a field with a comma, a quote or a line end is quoted, with its
// quotes doubled; at most 2 n + 2 characters.
char* putCsvField(char* out, std::string_view text)
{
    // One look at each byte (the fields are a few bytes long; find_first_of
    // would search the text once per special character).
    bool plain = true;
    for (char c : text) {
        plain &= (c != ',') & (c != '"') & (c != '\r') & (c != '\n');
    }
    if (plain) {
        return std::copy(text.begin(), text.end(), out);
    }
    *out++ = '"';
    for (char c : text) {
        if (c == '"') {
            *out++ = '"';
        }
        *out++ = c;
    }
    *out++ = '"';
    return out;
}

}  // namespace

void writeNoteTable(const Performance& performance, TableFormat format, OutputSink& out)
{
    const DynArray<EventRecord>& events = performance.events();
    const bool csv = format == TableFormat::Csv;
    const char separator = csv ? ',' : '\t';
    // RFC 4180 ends records with CR LF; tab-separated text with LF.
    const std::string_view lineEnd = csv ? "\r\n" : "\n";
    // Humdrum fields cannot hold a tab or a line end, so a TSV cell never
    // needs quoting.
    auto putText = [csv](char* p, std::string_view text) {
        return csv ? putCsvField(p, text) : std::copy(text.begin(), text.end(), p);
    };
    auto putNone = [](char* p) { return p; };
    NoteRows rows;
    ShortestCache numbers;
    for (int c = 0; c < COLUMN_COUNT; c++) {
        if (c > 0) {
            out.put(separator);
        }
        out.write(COLUMNS[c]);
    }
    out.write(lineEnd);
    for (const NoteDetail& note : performance.notes()) {
        const NoteRow row = rows.row(events, note);
        char* p = out.reserve(rowRoom(row));
        for (int c = 0; c < COLUMN_COUNT; c++) {
            if (c > 0) {
                *p++ = separator;
            }
            p = putCell(p, c, row, numbers, putText, putNone);
        }
        p = std::copy(lineEnd.begin(), lineEnd.end(), p);
        out.commit(p);
    }
    out.flush();
}

}  // namespace tonaria
