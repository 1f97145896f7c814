// The note table as numpy records: laid out without the interpreter's lock,
// made into an array with it. Shared by Score.notes() and read_corpus().

#ifndef TONARIA_PYTHON_NOTETABLE_H
#define TONARIA_PYTHON_NOTETABLE_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tonaria/performance/NoteRows.h"
#include "tonaria/performance/Performance.h"

namespace tonaria_python {

namespace py = pybind11;

// The text columns (spine, pitch, kern), by column number.
constexpr int NOTE_TEXT_COLUMNS[] = {8, 13, 14};
constexpr size_t NOTE_TEXT_COUNT = std::size(NOTE_TEXT_COLUMNS);

// Where each column lies in a record of a note table's numpy type, the
// record's size, and the size of a text field (an object, or an i4 code).
struct NoteLayout {
    py::ssize_t offsets[tonaria::NOTE_COLUMN_COUNT];
    py::ssize_t itemSize;
    py::ssize_t textSize;
};

// The note table's numpy type: the text columns as str objects. Made on
// first use (numpy is imported only then) and kept by the module.
py::dtype noteType();
// The same columns after a leading `file`, every text column (file
// included) as an i4 code into a table of distinct texts.
py::dtype codedNoteType();
NoteLayout layoutOf(const py::dtype& type);

// Distinct texts, each numbered once in the order first seen; finds a text
// by its view without making a string of it. An open-addressing table of
// numbers with their hashes: a note costs a lookup or three, and a
// node-based map's bucket chains were most of a row's cost.
class DistinctTexts {
public:
    static std::uint32_t hashOf(std::string_view text)
    {
        return static_cast<std::uint32_t>(std::hash<std::string_view>{}(text));
    }
    std::uint32_t indexOf(std::string_view text) { return indexOf(text, hashOf(text)); }
    // The same for a caller that has the text's hashOf() already.
    std::uint32_t indexOf(std::string_view text, std::uint32_t hash);
    const std::vector<std::string>& texts() const { return texts_; }
    // hashOf() of texts()[index].
    std::uint32_t hash(std::uint32_t index) const { return hashes_[index]; }

private:
    struct Slot {
        std::uint32_t hash;
        std::uint32_t index;  // EMPTY for a free slot
    };
    static constexpr std::uint32_t EMPTY = UINT32_MAX;
    void grow();
    std::vector<Slot> slots_;  // a power of two long, at most half full
    std::vector<std::string> texts_;
    std::vector<std::uint32_t> hashes_;
};

// The distinct texts of each text column of a note table, in column order.
using NoteTexts = std::array<DistinctTexts, NOTE_TEXT_COUNT>;

template <typename T>
void store(char* record, py::ssize_t offset, T value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

// The index a text field holds between writeNoteRecords() and the text
// put in its place.
inline std::uint32_t textIndex(const char* record, py::ssize_t offset, const NoteLayout& layout)
{
    if (layout.textSize == sizeof(std::uint32_t)) {
        std::uint32_t index;
        std::memcpy(&index, record + offset, sizeof index);
        return index;
    }
    std::uint64_t index;
    std::memcpy(&index, record + offset, sizeof index);
    return static_cast<std::uint32_t>(index);
}

// Lays out the records of the performance's notes at records, one of
// layout.itemSize bytes for each, without the interpreter's lock: every
// byte of every record is written, each text field with the index of its
// text in texts[column] (a score holds few distinct spines, notes and
// pitch names), for the caller to put the text or its code in its place.
// origins, when given, maps each line of the score played (an expansion
// read as a score of its own) to the line of the file it came from.
void writeNoteRecords(const tonaria::Performance& performance, const std::vector<int>* origins,
                      const NoteLayout& layout, char* records, NoteTexts& texts);

// The note table of one score as far as it goes without Python objects:
// the records of writeNoteRecords() and their texts, which become Python
// objects once each.
struct NoteBlock {
    size_t count = 0;
    std::vector<char> records;
    NoteTexts texts;
};

NoteBlock noteBlock(const tonaria::Performance& performance, const std::vector<int>* origins,
                    const NoteLayout& layout);

// The Python text of each distinct text, made once.
std::vector<py::object> decodedTexts(const DistinctTexts& distinct);
// A one-dimensional array of type holding count records copied from
// records (laid out as the type lays them out; object fields null).
py::array recordArray(const py::dtype& type, const std::vector<char>& records, size_t count);

// The array of a note block of noteType(): the records copied in one
// piece, then a reference to its text in each text field.
py::array noteArray(const NoteBlock& block, const py::dtype& type, const NoteLayout& layout);

}  // namespace tonaria_python

#endif
