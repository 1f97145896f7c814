// The note table as numpy records: laid out without the interpreter's lock,
// made into an array with it. Shared by Score.notes() and read_corpus().

#ifndef TONARIA_PYTHON_NOTETABLE_H
#define TONARIA_PYTHON_NOTETABLE_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tonaria/performance/NoteRows.h"
#include "tonaria/performance/Performance.h"

namespace tonaria_python {

namespace py = pybind11;

// The text columns (spine, pitch, kern), by column number.
constexpr int NOTE_TEXT_COLUMNS[] = {8, 13, 14};
constexpr size_t NOTE_TEXT_COUNT = std::size(NOTE_TEXT_COLUMNS);

// Where each column lies in a record of a note table's numpy type, and
// the record's size.
struct NoteLayout {
    py::ssize_t offsets[tonaria::NOTE_COLUMN_COUNT];
    py::ssize_t itemSize;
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
    std::uint32_t indexOf(std::string_view text);
    const std::vector<std::string>& texts() const { return texts_; }

private:
    struct Slot {
        std::uint32_t hash;
        std::uint32_t index;  // EMPTY for a free slot
    };
    static constexpr std::uint32_t EMPTY = UINT32_MAX;
    void grow();
    std::vector<Slot> slots_;  // a power of two long, at most half full
    std::vector<std::string> texts_;
};

// The note table as far as it goes without Python objects, made without the
// interpreter's lock: the records laid out as the numpy type lays them out,
// with the text fields left zero, and each note's texts as indexes into
// the distinct texts (a score holds few distinct spines, notes and pitch
// names), which become Python objects once each.
struct NoteBlock {
    size_t count = 0;
    std::vector<char> records;
    std::vector<std::uint32_t> texts;  // NOTE_TEXT_COUNT per note
    DistinctTexts distinct;
};

template <typename T>
void store(char* record, py::ssize_t offset, T value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

// The block of a performance. origins, when given, maps each line of the
// score played (an expansion read as a score of its own) to the line of the
// file it came from.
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
