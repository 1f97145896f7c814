/*
 * Streams a performance into the sink as one JSON document. Each note row is written with a bare
 * pointer into a stretch reserved for the whole row, and the commit tells the sink where the row
 * ended. The other events follow through the sink's write calls. The name table, row builder and
 * number cache are local to one call of writeJson.
 */
#include "tonaria/performance/JsonWriter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tonaria/performance/NoteCells.h"
#include "tonaria/performance/OutputSink.h"

namespace tonaria {

using namespace detail;

namespace {

// Plain text at out.
char* putText(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

// What stands before each value of a JSON note object ("\"onset_s\": ",
// ", \"offset_s\": ", ...), made once and copied as a fixed block: a row
// has sixteen of them.
class JsonMemberNames {
public:
    JsonMemberNames()
    {
        for (int c = 0; c < COLUMN_COUNT; c++) {
            std::string text = std::string(c > 0 ? ", " : "") + '"' + std::string(COLUMNS[c]) + "\": ";
            // std::string::copy adds no terminator, so the length kept beside the text is what
            // marks its end.
            text.copy(names_[c].text, text.size());
            names_[c].length = text.size();
        }
    }
    // Needs BLOCK characters of room at out (the row's room has them).
    char* put(char* out, int column) const
    {
        const Name& name = names_[column];
        // Copies the whole block whatever the length. The surplus past the name is overwritten by
        // what follows or lies beyond the committed end: ", \"key\": " uses 9 of the 24
        // characters, and the value starts at the tenth.
        std::memcpy(out, name.text, BLOCK);
        return out + name.length;
    }

private:
    static constexpr std::size_t BLOCK = 24;
    // ", \"" + name + "\": " is copied into a block of its own.
    static_assert([] {
        for (std::string_view name : COLUMNS) {
            // Six is the punctuation: comma, space, two quotes, colon, space. The longest name,
            // duration_q, needs 10 + 6 = 16.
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

}  // namespace

void writeJson(const Performance& performance, std::string_view fileName, OutputSink& out)
{
    const DynArray<EventRecord>& events = performance.events();
    auto putNone = [](char* p) { return std::copy_n("null", 4, p); };
    NoteRows rows;
    ShortestCache numbers;
    const JsonMemberNames memberNames;
    out.write("{\"file\": ");
    writeJsonString(out, fileName);
    out.write(",\n\"notes\": [");
    bool first = true;
    for (const NoteDetail& note : performance.notes()) {
        const NoteRow row = rows.row(events, note);
        // rowRoom counts 24 characters a column for the name block, so it must grow together with
        // BLOCK.
        char* p = out.reserve(rowRoom(row));
        // The separator goes before each object but the first, so no comma trails and a
        // performance without notes gives an empty array.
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
        // Pedal records keep their track in value and their state in data1. They are finished here
        // because their members stand before the time, unlike those of the other kinds.
        if (event.kind == EVENT_PEDAL) {
            out.write(event.data1 != 0.0 ? "\", \"down\": true, \"track\": " : "\", \"down\": false, \"track\": ");
            writeInteger(out, event.value);
            out.write(", \"time_s\": ");
            writeShortest(out, event.time);
            out.put('}');
            continue;
        }
        // Closes the quote opened before the type, which was written without escaping.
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
            // A null text becomes an empty string, so the member is present either way.
            writeJsonString(out, event.text != nullptr ? event.text : "");
            break;
        }
        out.put('}');
    }
    out.write("]}\n");
    out.flush();
}

}  // namespace tonaria
