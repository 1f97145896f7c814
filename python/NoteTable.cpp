#include "NoteTable.h"

#include "ModuleText.h"

namespace tonaria_python {

namespace {

// The numpy type of each column of the note table, in the table's order;
// the names are the table's own.
constexpr const char* NOTE_COLUMN_TYPES[tonaria::NOTE_COLUMN_COUNT] = {
    "f8", "f8", "f8", "f8", "i4", "i4", "f8", "i4", "O", "i4", "i4", "i4", "i8", "O", "O", "i8"};

bool isTextColumn(int column)
{
    for (int c : NOTE_TEXT_COLUMNS) {
        if (c == column) {
            return true;
        }
    }
    return false;
}

// A numpy type of the table's columns, made once and kept by the module
// under the name given.
py::dtype tableType(const char* kept, bool coded)
{
    py::module_ module = py::module_::import("tonaria");
    if (py::hasattr(module, kept)) {
        return module.attr(kept);
    }
    py::list fields;
    if (coded) {
        fields.append(py::make_tuple("file", "i4"));
    }
    for (int c = 0; c < tonaria::NOTE_COLUMN_COUNT; c++) {
        std::string_view name = tonaria::noteColumnName(c);
        const char* type = coded && isTextColumn(c) ? "i4" : NOTE_COLUMN_TYPES[c];
        fields.append(py::make_tuple(py::str(name.data(), name.size()), type));
    }
    py::dtype type = py::module_::import("numpy").attr("dtype")(fields);
    module.attr(kept) = type;
    return type;
}

}  // namespace

py::dtype noteType()
{
    return tableType("_note_dtype", false);
}

py::dtype codedNoteType()
{
    return tableType("_coded_note_dtype", true);
}

NoteLayout layoutOf(const py::dtype& type)
{
    NoteLayout layout{};
    py::dict byName = type.attr("fields");
    for (int c = 0; c < tonaria::NOTE_COLUMN_COUNT; c++) {
        std::string_view name = tonaria::noteColumnName(c);
        layout.offsets[c] =
            byName[py::str(name.data(), name.size())].cast<py::tuple>()[1].cast<py::ssize_t>();
    }
    layout.itemSize = type.itemsize();
    return layout;
}

std::uint32_t DistinctTexts::indexOf(std::string_view text)
{
    if (2 * (texts_.size() + 1) > slots_.size()) {
        grow();
    }
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(text));
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.index == EMPTY) {
            // A view may last only until the caller's next row (the pitch
            // names): the table keeps its own copy.
            slot = Slot{hash, static_cast<std::uint32_t>(texts_.size())};
            texts_.emplace_back(text);
            return slot.index;
        }
        if (slot.hash == hash && texts_[slot.index] == text) {
            return slot.index;
        }
    }
}

void DistinctTexts::grow()
{
    std::vector<Slot> slots(slots_.empty() ? 64 : 2 * slots_.size(), Slot{0, EMPTY});
    const size_t mask = slots.size() - 1;
    for (const Slot& slot : slots_) {
        if (slot.index == EMPTY) {
            continue;
        }
        size_t at = slot.hash & mask;
        while (slots[at].index != EMPTY) {
            at = (at + 1) & mask;
        }
        slots[at] = slot;
    }
    slots_ = std::move(slots);
}

NoteBlock noteBlock(const tonaria::Performance& performance, const std::vector<int>* origins,
                    const NoteLayout& layout)
{
    NoteBlock block;
    block.count = performance.notes().size();
    const auto stride = static_cast<size_t>(layout.itemSize);
    block.records.assign(block.count * stride, 0);
    block.texts.resize(block.count * NOTE_TEXT_COUNT);
    auto lineAsRead = [&](int line) {
        return origins == nullptr || origins->empty() ? line : (*origins)[static_cast<size_t>(line - 1)] + 1;
    };
    // Fewer lookups by text, which are most of the cost of a row: the score
    // owns one spine text per field, known again by its address, and a
    // note's pitch name follows from its kern text.
    std::unordered_map<const char*, std::uint32_t> spines;
    constexpr std::uint32_t UNKNOWN = UINT32_MAX;
    std::vector<std::uint32_t> pitchOfText;
    const py::ssize_t* offsets = layout.offsets;
    tonaria::NoteRows rows;
    for (size_t i = 0; i < block.count; i++) {
        const tonaria::NoteDetail& note = performance.notes()[i];
        const tonaria::NoteRow row = rows.row(performance.events(), note);
        char* record = block.records.data() + i * stride;
        store(record, offsets[0], row.onsetS);
        store(record, offsets[1], row.offsetS);
        store(record, offsets[2], row.onsetQ);
        store(record, offsets[3], row.durationQ);
        store(record, offsets[4], static_cast<std::int32_t>(row.measure));
        store(record, offsets[5], static_cast<std::int32_t>(row.pass));
        store(record, offsets[6], row.beat);
        store(record, offsets[7], static_cast<std::int32_t>(row.track));
        store(record, offsets[9], static_cast<std::int32_t>(lineAsRead(row.line)));
        store(record, offsets[10], static_cast<std::int32_t>(row.field));
        store(record, offsets[11], static_cast<std::int32_t>(row.subtoken));
        store(record, offsets[12], static_cast<std::int64_t>(row.key));
        store(record, offsets[15], static_cast<std::int64_t>(row.velocity));
        std::uint32_t* texts = block.texts.data() + i * NOTE_TEXT_COUNT;
        auto spine = spines.find(note.spine);
        if (spine == spines.end()) {
            spine = spines.emplace(note.spine, block.distinct.indexOf(row.spine)).first;
        }
        texts[0] = spine->second;
        const std::uint32_t kern = block.distinct.indexOf(row.kern);
        if (kern >= pitchOfText.size()) {
            pitchOfText.resize(kern + 1, UNKNOWN);
        }
        if (pitchOfText[kern] == UNKNOWN) {
            pitchOfText[kern] = block.distinct.indexOf(row.pitch);
        }
        texts[1] = pitchOfText[kern];
        texts[2] = kern;
    }
    return block;
}

std::vector<py::object> decodedTexts(const DistinctTexts& distinct)
{
    std::vector<py::object> texts;
    texts.reserve(distinct.texts().size());
    for (const std::string& text : distinct.texts()) {
        texts.push_back(decoded(text));
    }
    return texts;
}

py::array recordArray(const py::dtype& type, const std::vector<char>& records, size_t count)
{
    // Made through the C interface, which zeroes the records of a type with
    // objects, rather than by numpy.empty, which fills every object field
    // with None one by one.
    py::array table(type, std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
    if (count > 0) {
        std::memcpy(table.mutable_data(), records.data(), records.size());
    }
    return table;
}

py::array noteArray(const NoteBlock& block, const py::dtype& type, const NoteLayout& layout)
{
    const std::vector<py::object> texts = decodedTexts(block.distinct);
    py::array table = recordArray(type, block.records, block.count);
    if (block.count == 0) {
        return table;
    }
    char* base = static_cast<char*>(table.mutable_data());
    for (size_t i = 0; i < block.count; i++) {
        char* record = base + static_cast<py::ssize_t>(i) * layout.itemSize;
        for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
            PyObject* text = texts[block.texts[i * NOTE_TEXT_COUNT + t]].ptr();
            // The field is null in the copied record: nothing to release.
            Py_INCREF(text);
            std::memcpy(record + layout.offsets[NOTE_TEXT_COLUMNS[t]], &text, sizeof text);
        }
    }
    return table;
}

}  // namespace tonaria_python
