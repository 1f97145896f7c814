#include "NoteTable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "JsonWriter.h"
#include "OutputFile.h"
#include "tonaria/convert/ConversionTables.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/EnumerationDatum.h"
#include "tonaria/humdrum/Expansion.h"
#include "tonaria/humdrum/Subtokens.h"

namespace kernevents {

namespace {

// The column names, in order; shared by the CSV and TSV headers and the
// JSON member names, so that the three never disagree.
constexpr std::string_view COLUMNS[] = {"onset_s", "offset_s", "onset_q", "duration_q", "measure",
                                        "beat",    "track",    "spine",   "line",       "field",
                                        "subtoken", "key",     "pitch",   "kern",       "velocity"};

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

// One cell of a row at out; the column index says which. Texts are
// written by the format's own writer; an empty measure by putNone.
template <typename PutText, typename PutNone>
char* putCell(char* out, int column, const NoteRow& row, ShortestCache& numbers, PutText&& putText,
              PutNone&& putNone)
{
    switch (column) {
    case 0:
        return numbers.put(out, row.onsetS);
    case 1:
        return numbers.put(out, row.offsetS);
    case 2:
        return numbers.putSingle(out, row.onsetQ);
    case 3:
        return numbers.putSingle(out, row.durationQ);
    case 4:
        return row.measure >= 0 ? putInteger(out, row.measure) : putNone(out);
    case 5:
        return numbers.putSingle(out, row.beat);
    case 6:
        return putInteger(out, row.track);
    case 7:
        return putText(out, row.spine);
    case 8:
        return putInteger(out, row.line);
    case 9:
        return putInteger(out, row.field);
    case 10:
        return putInteger(out, row.subtoken);
    case 11:
        return putInteger(out, row.key);
    case 12:
        return putText(out, row.pitch);
    case 13:
        return putText(out, row.kern);
    default:
        return putInteger(out, row.velocity);
    }
}

// An upper bound of the characters of one row in any format: every number,
// every member name with its punctuation, and the texts escaped.
std::size_t rowRoom(const NoteRow& row)
{
    // 24: the widest JSON member name block (JsonMemberNames).
    constexpr std::size_t perColumn = TABLE_NUMBER_ROOM + 24;
    return NOTE_COLUMN_COUNT * perColumn + jsonStringRoom(row.spine.size() + row.pitch.size() + row.kern.size()) + 16;
}

constexpr int COLUMN_COUNT = NOTE_COLUMN_COUNT;
static_assert(std::size(COLUMNS) == NOTE_COLUMN_COUNT);

void writeSeparated(const tonaria::DynArray<EventRecord>& events, const std::vector<NoteDetail>& notes,
                    TableFormat format, OutputFile& out)
{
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
    for (const NoteDetail& note : notes) {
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
}

// Plain text at out.
char* putText(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

// What stands before each value of a JSON note object ("\"onset_s\": ",
// ", \"offset_s\": ", ...), made once and copied as a fixed block: a row
// has fifteen of them.
class JsonMemberNames {
public:
    JsonMemberNames()
    {
        for (int c = 0; c < COLUMN_COUNT; c++) {
            std::string text = std::string(c > 0 ? ", " : "") + '"' + std::string(COLUMNS[c]) + "\": ";
            text.copy(names_[c].text, text.size());
            names_[c].length = text.size();
        }
    }
    // Needs BLOCK characters of room at out (the row's room has them).
    char* put(char* out, int column) const
    {
        const Name& name = names_[column];
        std::memcpy(out, name.text, BLOCK);
        return out + name.length;
    }

private:
    static constexpr std::size_t BLOCK = 24;
    // ", \"" + name + "\": " is copied into a block of its own.
    static_assert([] {
        for (std::string_view name : COLUMNS) {
            if (name.size() + 6 > BLOCK) {
                return false;
            }
        }
        return true;
    }());
    struct Name {
        char text[BLOCK] = {};
        std::size_t length = 0;
    };
    Name names_[COLUMN_COUNT];
};

void writeJson(const tonaria::DynArray<EventRecord>& events, const std::vector<NoteDetail>& notes,
               const char* fileName, OutputFile& out)
{
    auto putNone = [](char* p) { return std::copy_n("null", 4, p); };
    NoteRows rows;
    ShortestCache numbers;
    const JsonMemberNames memberNames;
    out.write("{\"file\": ");
    writeJsonString(out, fileName);
    out.write(",\n\"notes\": [");
    bool first = true;
    for (const NoteDetail& note : notes) {
        const NoteRow row = rows.row(events, note);
        char* p = out.reserve(rowRoom(row));
        p = putText(p, first ? "\n{" : ",\n{");
        first = false;
        for (int c = 0; c < COLUMN_COUNT; c++) {
            p = memberNames.put(p, c);
            p = putCell(p, c, row, numbers, putJsonString, putNone);
        }
        *p++ = '}';
        out.commit(p);
    }
    out.write("],\n\"events\": [");
    first = true;
    for (const EventRecord& event : events) {
        // The notes are the table above.
        if (event.kind == EVENT_NOTE_ON || event.kind == EVENT_NOTE_OFF) {
            continue;
        }
        const char* type = eventKindName(event.kind);
        out.write(first ? "\n{\"type\": \"" : ",\n{\"type\": \"");
        first = false;
        out.write(type);
        out.write("\", \"time_s\": ");
        writeShortest(out, event.time);
        switch (event.kind) {
        case EVENT_MEASURE:
            out.write(", \"number\": ");
            if (event.value >= 0) {
                writeInteger(out, event.value);
            } else {
                out.write("null");
            }
            break;
        case EVENT_TEMPO:
            out.write(", \"quarters_per_minute\": ");
            writeShortest(out, event.data2);
            break;
        case EVENT_KEY_SIGNATURE:
            // Sharps count up, flats down.
            out.write(", \"accidentals\": ");
            writeInteger(out, event.value);
            break;
        case EVENT_INSTRUMENT:
            out.write(", \"track\": ");
            writeInteger(out, static_cast<long long>(event.data1));
            out.write(", \"text\": ");
            writeJsonString(out, event.text != nullptr ? event.text : "");
            break;
        default:
            out.write(", \"text\": ");
            writeJsonString(out, event.text != nullptr ? event.text : "");
            break;
        }
        out.put('}');
    }
    out.write("]}\n");
}

}  // namespace

std::string_view noteColumnName(int column) { return COLUMNS[column]; }

const char* eventKindName(int kind)
{
    switch (kind) {
    case EVENT_MEASURE:
        return "measure";
    case EVENT_NOTE_ON:
        return "note_on";
    case EVENT_NOTE_OFF:
        return "note_off";
    case EVENT_TEMPO:
        return "tempo";
    case EVENT_KEY_SIGNATURE:
        return "keysig";
    case EVENT_INSTRUMENT:
        return "instrument";
    case EVENT_COMMENT:
        return "comment";
    case EVENT_BIBLIOGRAPHIC:
        return "bibliographic";
    default:
        return "unknown";
    }
}

std::string_view NoteRows::kernOf(const NoteDetail& note)
{
    // The notes of a chord come one after another with rising subtokens:
    // the search goes on from the last piece found, so that a chord of n
    // notes is read once, not n times.
    std::size_t from = 0;
    int k = note.subtoken;
    if (note.token == token_.data() && note.subtoken > subtoken_) {
        from = pieceEnd_;
        k -= subtoken_ + 1;
    } else if (note.token != token_.data()) {
        token_ = std::string_view(note.token);
    }
    std::string_view piece;
    if (!tonaria::findSubtoken(token_.substr(from), k, ' ', piece)) {
        subtoken_ = -1;
        pieceEnd_ = 0;
        return piece;
    }
    subtoken_ = note.subtoken;
    pieceEnd_ = static_cast<std::size_t>(piece.data() + piece.size() - token_.data());
    return piece;
}

std::string_view NoteRows::pitchOf(std::string_view kern)
{
    std::uint32_t hash = 0;
    for (char c : kern) {
        hash = (hash << 5) + hash + static_cast<unsigned char>(c);
    }
    Entry& entry = entries_[(hash * 0x9E3779B1u) >> (32 - INDEX_BITS)];
    if (!entry.used || entry.kern != kern) {
        entry.kern.assign(kern);
        entry.name = pitchName(entry.kern.c_str());
        entry.used = true;
    }
    return entry.name;
}

NoteRow NoteRows::row(const tonaria::DynArray<EventRecord>& events, const NoteDetail& note)
{
    const EventRecord& on = events[note.event];
    const EventRecord& off = events[note.event + 1];
    NoteRow row;
    row.onsetS = on.time;
    row.offsetS = off.time;
    row.onsetQ = note.onsetQ;
    row.durationQ = note.durationQ;
    row.measure = note.measure;
    row.beat = note.beat;
    row.track = on.value;
    row.spine = note.spine != nullptr ? note.spine : "";
    row.line = note.line + 1;
    row.field = note.field;
    row.subtoken = note.subtoken;
    row.key = static_cast<long long>(on.data1);
    row.kern = kernOf(note);
    row.pitch = pitchOf(row.kern);
    row.velocity = static_cast<long long>(on.data2);
    return row;
}

void orderNotes(const tonaria::DynArray<EventRecord>& events, std::vector<NoteDetail>& notes)
{
    // The listing's note order: its NoteOns are ordered by compareEvents
    // (by onset, then creation). The extraction creates them in that order
    // already; other lists are sorted the same way.
    auto before = [&](const NoteDetail& a, const NoteDetail& b) {
        return compareEvents(events[a.event], events[b.event]) < 0;
    };
    if (!std::is_sorted(notes.begin(), notes.end(), before)) {
        std::stable_sort(notes.begin(), notes.end(), before);
    }
}

void pointIntoFileAsRead(std::vector<NoteDetail>& notes, const tonaria::Expansion& expansion)
{
    for (NoteDetail& note : notes) {
        note.line = expansion.originalLine(note.line);
    }
}

std::string pitchName(const char* kern)
{
    int base40 = tonaria::MusicConvert::base40FromKern(kern);
    if (base40 < 0 || base40 == tonaria::ENUM_NONE) {
        return std::string();
    }
    std::string name = tonaria::pitchClassNames().getName(base40 % 40);
    if (name.empty() || name == "X") {
        return std::string();
    }
    return name + std::to_string(base40 / 40);
}

void writeNoteTable(const tonaria::DynArray<EventRecord>& events, std::vector<NoteDetail>& notes,
                    TableFormat format, const char* fileName, OutputFile& out)
{
    orderNotes(events, notes);
    if (format == TableFormat::Json) {
        writeJson(events, notes, fileName, out);
    } else {
        writeSeparated(events, notes, format, out);
    }
    out.finish();
}

}  // namespace kernevents
