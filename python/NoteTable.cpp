#include "NoteTable.h"

#include <unordered_map>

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
    std::string_view first = tonaria::noteColumnName(NOTE_TEXT_COLUMNS[0]);
    layout.textSize = byName[py::str(first.data(), first.size())].cast<py::tuple>()[0].cast<py::dtype>().itemsize();
    return layout;
}

std::uint32_t DistinctTexts::indexOf(std::string_view text, std::uint32_t hash)
{
    if (2 * (texts_.size() + 1) > slots_.size()) {
        grow();
    }
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.index == EMPTY) {
            // A view may last only until the caller's next row (the pitch
            // names): the table keeps its own copy. The slot is taken last,
            // so that a copy that fails leaves the table as it was (grow()
            // reserved the room of both vectors).
            const auto index = static_cast<std::uint32_t>(texts_.size());
            texts_.emplace_back(text);
            hashes_.push_back(hash);
            slot = Slot{hash, index};
            return index;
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
    texts_.reserve(slots.size() / 2);
    hashes_.reserve(slots.size() / 2);
    slots_ = std::move(slots);
}

void writeNoteRecords(const tonaria::Performance& performance, const std::vector<int>* origins,
                      const NoteLayout& layout, char* records, NoteTexts& texts)
{
    const size_t count = performance.notes().size();
    const auto stride = static_cast<size_t>(layout.itemSize);
    auto lineAsRead = [&](int line) {
        return origins == nullptr || origins->empty() ? line : (*origins)[static_cast<size_t>(line - 1)] + 1;
    };
    // The whole field, so that no byte of the record is left unwritten.
    auto storeText = [&](char* record, int column, std::uint32_t index) {
        const py::ssize_t offset = layout.offsets[column];
        if (layout.textSize == sizeof(std::uint32_t)) {
            store(record, offset, index);
        } else {
            store(record, offset, static_cast<std::uint64_t>(index));
        }
    };
    // Fewer lookups by text, which are most of the cost of a row: the score
    // owns one spine text per field, known again by its address, and a
    // note's pitch name follows from its kern text.
    std::unordered_map<const char*, std::uint32_t> spines;
    constexpr std::uint32_t UNKNOWN = UINT32_MAX;
    std::vector<std::uint32_t> pitchOfText;
    const py::ssize_t* offsets = layout.offsets;
    DistinctTexts& spineTexts = texts[0];
    DistinctTexts& pitchTexts = texts[1];
    DistinctTexts& kernTexts = texts[2];
    tonaria::NoteRows rows;
    for (size_t i = 0; i < count; i++) {
        const tonaria::NoteDetail& note = performance.notes()[i];
        const tonaria::NoteRow row = rows.row(performance.events(), note);
        char* record = records + i * stride;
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
        auto spine = spines.find(note.spine);
        if (spine == spines.end()) {
            spine = spines.emplace(note.spine, spineTexts.indexOf(row.spine)).first;
        }
        const std::uint32_t kern = kernTexts.indexOf(row.kern);
        if (kern >= pitchOfText.size()) {
            pitchOfText.resize(kern + 1, UNKNOWN);
        }
        if (pitchOfText[kern] == UNKNOWN) {
            pitchOfText[kern] = pitchTexts.indexOf(row.pitch);
        }
        storeText(record, NOTE_TEXT_COLUMNS[0], spine->second);
        storeText(record, NOTE_TEXT_COLUMNS[1], pitchOfText[kern]);
        storeText(record, NOTE_TEXT_COLUMNS[2], kern);
    }
}

NoteBlock noteBlock(const tonaria::Performance& performance, const std::vector<int>* origins,
                    const NoteLayout& layout)
{
    NoteBlock block;
    block.count = performance.notes().size();
    block.records.resize(block.count * static_cast<size_t>(layout.itemSize));
    writeNoteRecords(performance, origins, layout, block.records.data(), block.texts);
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
    std::array<std::vector<py::object>, NOTE_TEXT_COUNT> texts;
    for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
        texts[t] = decodedTexts(block.texts[t]);
    }
    // Nothing may fail from here until every text field holds a reference:
    // until then they hold indexes, which numpy must never see as objects.
    py::array table = recordArray(type, block.records, block.count);
    char* base = block.count > 0 ? static_cast<char*>(table.mutable_data()) : nullptr;
    for (size_t i = 0; i < block.count; i++) {
        char* record = base + static_cast<py::ssize_t>(i) * layout.itemSize;
        for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
            const py::ssize_t offset = layout.offsets[NOTE_TEXT_COLUMNS[t]];
            PyObject* text = texts[t][textIndex(record, offset, layout)].ptr();
            Py_INCREF(text);
            std::memcpy(record + offset, &text, sizeof text);
        }
    }
    return table;
}

}  // namespace tonaria_python
