/*
 * Lays a performance's events out as fixed-size records in plain memory, then turns them into a
 * numpy structured array or a pandas DataFrame. The first half, eventBlock(), makes no Python
 * object and needs no interpreter's lock; eventArray() and eventFrame() need it. Both halves share
 * one packed layout, computed at compile time from the column table and compared with numpy's own
 * before the records are copied. A text travels as an index into the block's distinct texts until
 * eventArray() puts a reference to its Python string in the field.
 */
#include "EventsArray.h"

#include <limits>
#include <string>

#include "ModuleText.h"
#include "tonaria/performance/EventRecord.h"

namespace tonaria_python {

namespace {

// The longest kind name, "bibliographic".
constexpr int KIND_WIDTH = 13;
// Relies on EVENT_PEDAL having the highest kind number: a kind numbered above it would be missing
// from eventKinds(), and its code would have no category in the DataFrame.
constexpr int KIND_COUNT = tonaria::EVENT_PEDAL + 1;
constexpr std::uint32_t NO_TEXT = std::numeric_limits<std::uint32_t>::max();

// A value where the kind has none: -1 for the integers (a measure number
// or key is never negative), NaN for a tempo; accidentals, for which -1 is
// one flat, are 0; down (the pedal's) is false.
struct Column {
    const char* name;
    const char* type;
};
// The order must be that of ColumnIndex, whose enumerators index this table and the offsets. The
// 13 in "U13" must equal KIND_WIDTH, which columnSize() uses instead of reading the string.
constexpr Column EVENT_COLUMNS[] = {
    {"kind", "U13"},    {"time_s", "f8"},   {"track", "i4"},
    {"key", "i4"},      {"velocity", "i4"}, {"number", "i4"},
    {"quarters_per_minute", "f8"}, {"accidentals", "i4"}, {"text", "O"},
    {"down", "b1"},
};
enum ColumnIndex { KIND, TIME, TRACK, KEY, VELOCITY, NUMBER, TEMPO, ACCIDENTALS, TEXT, DOWN, COLUMN_COUNT };

py::dtype eventType()
{
    py::module_ module = py::module_::import("tonaria");
    if (py::hasattr(module, "_event_dtype")) {
        return module.attr("_event_dtype");
    }
    py::list fields;
    for (const Column& c : EVENT_COLUMNS) {
        fields.append(py::make_tuple(c.name, c.type));
    }
    py::dtype type = py::module_::import("numpy").attr("dtype")(fields);
    module.attr("_event_dtype") = type;
    return type;
}

// The offsets are those numpy gives a packed type of these columns; kept
// here so that the block is laid out before any Python is at hand, and
// checked against numpy's when the array is made.
struct EventLayout {
    size_t offsets[COLUMN_COUNT];
    size_t itemSize;
};

// numpy holds each character of a U field in four bytes, so kind takes 4 * 13 = 52; an object
// field is one pointer; elsewhere the single digit is the size, 8 for "f8".
constexpr size_t columnSize(const char* type)
{
    return type[0] == 'U' ? 4 * KIND_WIDTH : type[0] == 'O' ? sizeof(PyObject*) : static_cast<size_t>(type[1] - '0');
}

// Each column starts where the one before ends: kind at 0, time_s at 52, track at 60, and so on to
// down at 96 and a record of 97 bytes when pointers take 8. Fields can therefore lie unaligned, so
// they are written by memcpy.
constexpr EventLayout packedLayout()
{
    EventLayout layout{};
    size_t at = 0;
    for (int c = 0; c < COLUMN_COUNT; c++) {
        layout.offsets[c] = at;
        at += columnSize(EVENT_COLUMNS[c].type);
    }
    layout.itemSize = at;
    return layout;
}

constexpr EventLayout LAYOUT = packedLayout();

// Widens each byte to the four-byte character numpy expects and leaves the rest zero; a name of
// all 13 characters fills the field without a terminator.
void storeKind(char* record, const char* name)
{
    std::uint32_t wide[KIND_WIDTH] = {};
    for (int i = 0; i < KIND_WIDTH && name[i] != '\0'; i++) {
        wide[i] = static_cast<unsigned char>(name[i]);
    }
    std::memcpy(record + LAYOUT.offsets[KIND], wide, sizeof wide);
}

}  // namespace

EventBlock eventBlock(const tonaria::Performance& performance)
{
    const auto& events = performance.events();
    EventBlock block;
    block.count = static_cast<size_t>(events.getSize());
    block.records.assign(block.count * LAYOUT.itemSize, 0);
    block.kinds.resize(block.count);
    block.texts.assign(block.count, NO_TEXT);
    const double noTempo = std::numeric_limits<double>::quiet_NaN();
    size_t i = 0;
    for (const tonaria::EventRecord& event : events) {
        char* record = block.records.data() + i * LAYOUT.itemSize;
        const auto* at = LAYOUT.offsets;
        storeKind(record, tonaria::eventKindName(event.kind));
        block.kinds[i] = static_cast<std::int8_t>(event.kind);
        std::int32_t track = -1;
        std::int32_t key = -1;
        std::int32_t velocity = -1;
        std::int32_t number = -1;
        double tempo = noTempo;
        std::int32_t accidentals = 0;
        bool down = false;
        // Which of value, data1 and data2 holds a column depends on the kind: a note's track is in
        // value, an instrument's in data1.
        switch (event.kind) {
        case tonaria::EVENT_MEASURE:
            number = event.value;
            break;
        case tonaria::EVENT_NOTE_ON:
        case tonaria::EVENT_NOTE_OFF:
            track = event.value;
            key = static_cast<std::int32_t>(event.data1);
            velocity = static_cast<std::int32_t>(event.data2);
            break;
        case tonaria::EVENT_TEMPO:
            tempo = event.data2;
            break;
        case tonaria::EVENT_KEY_SIGNATURE:
            accidentals = event.value;
            break;
        case tonaria::EVENT_INSTRUMENT:
            track = static_cast<std::int32_t>(event.data1);
            break;
        case tonaria::EVENT_PEDAL:
            track = event.value;
            down = event.data1 != 0.0;
            break;
        default:
            break;
        }
        if (event.kind == tonaria::EVENT_INSTRUMENT || event.kind == tonaria::EVENT_COMMENT ||
            event.kind == tonaria::EVENT_BIBLIOGRAPHIC) {
            block.texts[i] = block.distinct.indexOf(event.text != nullptr ? event.text : "");
        }
        store(record, static_cast<py::ssize_t>(at[TIME]), event.time);
        store(record, static_cast<py::ssize_t>(at[TRACK]), track);
        store(record, static_cast<py::ssize_t>(at[KEY]), key);
        store(record, static_cast<py::ssize_t>(at[VELOCITY]), velocity);
        store(record, static_cast<py::ssize_t>(at[NUMBER]), number);
        store(record, static_cast<py::ssize_t>(at[TEMPO]), tempo);
        store(record, static_cast<py::ssize_t>(at[ACCIDENTALS]), accidentals);
        store(record, static_cast<py::ssize_t>(at[DOWN]), static_cast<std::uint8_t>(down ? 1 : 0));
        i++;
    }
    return block;
}

py::array eventArray(const EventBlock& block)
{
    py::dtype type = eventType();
    py::dict fields = type.attr("fields");
    for (int c = 0; c < COLUMN_COUNT; c++) {
        if (fields[EVENT_COLUMNS[c].name].cast<py::tuple>()[1].cast<size_t>() != LAYOUT.offsets[c]) {
            throw std::logic_error("numpy lays out the event records otherwise");
        }
    }
    // Decoding can throw, so it is done before the array exists; the loop below then only copies
    // pointers.
    const std::vector<py::object> texts = decodedTexts(block.distinct);
    py::str empty("");
    py::array table = recordArray(type, block.records, block.count);
    if (block.count == 0) {
        return table;
    }
    char* base = static_cast<char*>(table.mutable_data());
    for (size_t i = 0; i < block.count; i++) {
        // One Python string serves every event with the same text, so each field takes a reference
        // of its own; the ones held here go when the function returns.
        PyObject* text = block.texts[i] == NO_TEXT ? empty.ptr() : texts[block.texts[i]].ptr();
        // The field is null in the copied record: nothing to release.
        Py_INCREF(text);
        std::memcpy(base + i * LAYOUT.itemSize + LAYOUT.offsets[TEXT], &text, sizeof text);
    }
    return table;
}

py::tuple eventKinds()
{
    py::tuple kinds(KIND_COUNT);
    for (int k = 0; k < KIND_COUNT; k++) {
        // Position k holds the name of kind k, so that eventFrame() can pass the stored kind
        // numbers as category codes unchanged.
        kinds[static_cast<size_t>(k)] = py::str(tonaria::eventKindName(k));
    }
    return kinds;
}

py::module_ pandasFor(const char* function, const char* instead)
{
    try {
        return py::module_::import("pandas");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ImportError)) {
            throw;
        }
        std::string message = std::string(function) + " needs pandas, which is not installed; " + instead;
        PyErr_SetString(PyExc_ImportError, message.c_str());
        throw py::error_already_set();
    }
}

py::object eventFrame(const EventBlock& block, const char* function)
{
    py::module_ pandas = pandasFor(function, "Score.events_array() gives the same table as a numpy array");
    py::array table = eventArray(block);
    py::array_t<std::int8_t> codes(static_cast<py::ssize_t>(block.count));
    if (block.count > 0) {
        std::memcpy(codes.mutable_data(), block.kinds.data(), block.count);
    }
    py::dict columns;
    columns["kind"] = pandas.attr("Categorical").attr("from_codes")(codes, eventKinds());
    // Starts after KIND, whose column is already in the dictionary as a categorical; insertion
    // order becomes column order.
    for (int c = TIME; c < COLUMN_COUNT; c++) {
        columns[EVENT_COLUMNS[c].name] = table[py::str(EVENT_COLUMNS[c].name)];
    }
    return pandas.attr("DataFrame")(columns);
}

}  // namespace tonaria_python
