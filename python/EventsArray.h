// The listing's events as one numpy structured array (and a DataFrame),
// laid out without the interpreter's lock: Score.events_array() and
// Score.events_frame().

#ifndef TONARIA_PYTHON_EVENTSARRAY_H
#define TONARIA_PYTHON_EVENTSARRAY_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "NoteTable.h"
#include "tonaria/performance/Performance.h"

namespace tonaria_python {

namespace py = pybind11;

// The records of the events in the layout of eventType(), the text fields
// zero; each event's kind and, for the kinds with a text, the index of its
// text among the distinct texts (UINT32_MAX for the others).
struct EventBlock {
    size_t count = 0;
    std::vector<char> records;
    std::vector<std::int8_t> kinds;
    std::vector<std::uint32_t> texts;
    DistinctTexts distinct;
};

// Made without the interpreter's lock.
EventBlock eventBlock(const tonaria::Performance& performance);
py::array eventArray(const EventBlock& block);
// The array as a DataFrame, kind as a categorical; ImportError (naming
// function) without pandas.
py::object eventFrame(const EventBlock& block, const char* function);

// The event kinds by the library's number: the categories of a kind
// column.
py::tuple eventKinds();

// pandas, or ImportError saying that function needs it and what gives
// the same without it.
py::module_ pandasFor(const char* function, const char* instead);

}  // namespace tonaria_python

#endif
