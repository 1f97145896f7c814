#ifndef TONARIA_PERFORMANCE_NOTECELLS_H
#define TONARIA_PERFORMANCE_NOTECELLS_H

#include <cstddef>
#include <iterator>
#include <string_view>

#include "tonaria/performance/JsonText.h"
#include "tonaria/performance/NoteRows.h"
#include "tonaria/performance/NumberText.h"

// The cells of the note table as every table writer (CSV, TSV, JSON)
// writes them. Machinery of the writers, not installed.

namespace tonaria::detail {

// The column names, in order; shared by the CSV and TSV headers and the
// JSON member names, so that the three never disagree.
inline constexpr std::string_view COLUMNS[] = {"onset_s",  "offset_s", "onset_q", "duration_q", "measure", "pass",
                                               "beat",     "track",    "spine",   "line",       "field",   "subtoken",
                                               "key",      "pitch",    "kern",    "velocity"};

// One cell of a row at out; the column index says which. Texts are
// written by the format's own writer; an empty measure by putNone.
template <typename PutText, typename PutNone>
inline char* putCell(char* out, int column, const NoteRow& row, ShortestCache& numbers, PutText&& putText,
              PutNone&& putNone)
{
    switch (column) {
    case 0:
        return numbers.put(out, row.onsetS);
    case 1:
        return numbers.put(out, row.offsetS);
    case 2:
        return numbers.put(out, row.onsetQ);
    case 3:
        return numbers.put(out, row.durationQ);
    case 4:
        return row.measure >= 0 ? putInteger(out, row.measure) : putNone(out);
    case 5:
        return putInteger(out, row.pass);
    case 6:
        return numbers.put(out, row.beat);
    case 7:
        return putInteger(out, row.track);
    case 8:
        return putText(out, row.spine);
    case 9:
        return putInteger(out, row.line);
    case 10:
        return putInteger(out, row.field);
    case 11:
        return putInteger(out, row.subtoken);
    case 12:
        return putInteger(out, row.key);
    case 13:
        return putText(out, row.pitch);
    case 14:
        return putText(out, row.kern);
    default:
        return putInteger(out, row.velocity);
    }
}

// An upper bound of the characters of one row in any format: every number,
// every member name with its punctuation, and the texts escaped.
inline std::size_t rowRoom(const NoteRow& row)
{
    // 24: the widest JSON member name block (JsonMemberNames).
    constexpr std::size_t perColumn = TABLE_NUMBER_ROOM + 24;
    return NOTE_COLUMN_COUNT * perColumn + jsonStringRoom(row.spine.size() + row.pitch.size() + row.kern.size()) + 16;
}

constexpr int COLUMN_COUNT = NOTE_COLUMN_COUNT;
static_assert(std::size(COLUMNS) == NOTE_COLUMN_COUNT);

}  // namespace tonaria::detail

#endif
