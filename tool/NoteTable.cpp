#include "NoteTable.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "JsonWriter.h"
#include "OutputFile.h"
#include "convert/ConversionTables.h"
#include "convert/MusicConvert.h"
#include "foundation/EnumerationDatum.h"

namespace kernevents {

namespace {

// The column names, in order; shared by the CSV and TSV headers and the
// JSON member names, so that the three never disagree.
constexpr std::string_view COLUMNS[] = {"onset_s", "offset_s", "onset_q", "duration_q", "measure",
                                        "beat",    "track",    "spine",   "line",       "field",
                                        "subtoken", "key",     "pitch",   "kern",       "velocity"};

// RFC 4180: a field with a comma, a quote or a line end is quoted, with its
// quotes doubled.
void writeCsvField(OutputFile& out, std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.write(text);
        return;
    }
    out.put('"');
    for (char c : text) {
        if (c == '"') {
            out.put('"');
        }
        out.put(c);
    }
    out.put('"');
}

// The note's own piece of its token: piece k of the space-separated chord.
std::string_view kernOf(const NoteDetail& note)
{
    std::string_view token(note.token);
    std::size_t begin = 0;
    for (int k = 0;; k++) {
        begin = token.find_first_not_of(' ', begin);
        if (begin == std::string_view::npos) {
            return std::string_view();
        }
        std::size_t end = std::min(token.find(' ', begin), token.size());
        if (k == note.subtoken) {
            return token.substr(begin, end - begin);
        }
        begin = end;
    }
}

// The pitch names of the last note texts seen: a score repeats the same few
// notes, and a lookup costs far less than spelling one again.
class PitchNames {
public:
    std::string_view find(std::string_view kern)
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

private:
    static constexpr int INDEX_BITS = 10;
    struct Entry {
        bool used = false;
        std::string kern;
        std::string name;
    };
    std::vector<Entry> entries_ = std::vector<Entry>(std::size_t(1) << INDEX_BITS);
};

// One cell of a note; the column index says which. Texts are written by
// the format's own writer.
template <typename WriteText>
void writeCell(OutputFile& out, int column, const NoteDetail& note, const EventRecord& on,
               const EventRecord& off, PitchNames& pitches, WriteText&& writeText)
{
    switch (column) {
    case 0:
        writeShortest(out, on.time);
        break;
    case 1:
        writeShortest(out, off.time);
        break;
    case 2:
        writeShortestSingle(out, note.onsetQ);
        break;
    case 3:
        writeShortestSingle(out, note.durationQ);
        break;
    case 4:
        if (note.measure >= 0) {
            writeInteger(out, note.measure);
        } else {
            writeText(std::string_view());
        }
        break;
    case 5:
        writeShortestSingle(out, note.beat);
        break;
    case 6:
        writeInteger(out, on.value);
        break;
    case 7:
        writeText(std::string_view(note.spine != nullptr ? note.spine : ""));
        break;
    case 8:
        writeInteger(out, note.line + 1);
        break;
    case 9:
        writeInteger(out, note.field);
        break;
    case 10:
        writeInteger(out, note.subtoken);
        break;
    case 11:
        writeInteger(out, static_cast<long long>(on.data1));
        break;
    case 12:
        writeText(pitches.find(kernOf(note)));
        break;
    case 13:
        writeText(kernOf(note));
        break;
    default:
        writeInteger(out, static_cast<long long>(on.data2));
        break;
    }
}

constexpr int COLUMN_COUNT = static_cast<int>(std::size(COLUMNS));

void writeSeparated(const tonaria::DynArray<EventRecord>& events, const std::vector<NoteDetail>& notes,
                    TableFormat format, OutputFile& out)
{
    const bool csv = format == TableFormat::Csv;
    const char separator = csv ? ',' : '\t';
    // RFC 4180 ends records with CR LF; tab-separated text with LF.
    const std::string_view lineEnd = csv ? "\r\n" : "\n";
    // Humdrum fields cannot hold a tab or a line end, so a TSV cell never
    // needs quoting.
    auto writeText = [&](std::string_view text) {
        if (csv) {
            writeCsvField(out, text);
        } else {
            out.write(text);
        }
    };
    PitchNames pitches;
    for (int c = 0; c < COLUMN_COUNT; c++) {
        if (c > 0) {
            out.put(separator);
        }
        out.write(COLUMNS[c]);
    }
    out.write(lineEnd);
    for (const NoteDetail& note : notes) {
        const EventRecord& on = events[note.event];
        const EventRecord& off = events[note.event + 1];
        for (int c = 0; c < COLUMN_COUNT; c++) {
            if (c > 0) {
                out.put(separator);
            }
            writeCell(out, c, note, on, off, pitches, writeText);
        }
        out.write(lineEnd);
    }
}

const char* eventType(int kind)
{
    switch (kind) {
    case EVENT_MEASURE:
        return "measure";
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
        return nullptr;
    }
}

void writeJson(const tonaria::DynArray<EventRecord>& events, const std::vector<NoteDetail>& notes,
               const char* fileName, OutputFile& out)
{
    auto writeText = [&](std::string_view text) { writeJsonString(out, text); };
    PitchNames pitches;
    out.write("{\"file\": ");
    writeJsonString(out, fileName);
    out.write(",\n\"notes\": [");
    bool first = true;
    for (const NoteDetail& note : notes) {
        const EventRecord& on = events[note.event];
        const EventRecord& off = events[note.event + 1];
        out.write(first ? "\n{" : ",\n{");
        first = false;
        for (int c = 0; c < COLUMN_COUNT; c++) {
            if (c > 0) {
                out.write(", ");
            }
            out.put('"');
            out.write(COLUMNS[c]);
            out.write("\": ");
            if (c == 4 && note.measure < 0) {
                out.write("null");
            } else {
                writeCell(out, c, note, on, off, pitches, writeText);
            }
        }
        out.put('}');
    }
    out.write("],\n\"events\": [");
    first = true;
    for (const EventRecord& event : events) {
        const char* type = eventType(event.kind);
        if (type == nullptr) {
            continue;
        }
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
    // The listing's note order: its NoteOns are ordered by compareEvents
    // (by onset, then creation). The extraction creates them in that order
    // already; other lists are sorted the same way.
    auto before = [&](const NoteDetail& a, const NoteDetail& b) {
        return compareEvents(events[a.event], events[b.event]) < 0;
    };
    if (!std::is_sorted(notes.begin(), notes.end(), before)) {
        std::stable_sort(notes.begin(), notes.end(), before);
    }
    if (format == TableFormat::Json) {
        writeJson(events, notes, fileName, out);
    } else {
        writeSeparated(events, notes, format, out);
    }
    out.finish();
}

}  // namespace kernevents
