// What every part of the Python module shares: texts of scores as Python
// text, and the one analysis a score read for the module gets.

#ifndef TONARIA_PYTHON_MODULETEXT_H
#define TONARIA_PYTHON_MODULETEXT_H

#include <pybind11/pybind11.h>

#include <string_view>

#include "tonaria/analysis/HumdrumScore.h"

namespace tonaria_python {

namespace py = pybind11;

// Text of a score as Python text. Scores are often Latin-1 rather than
// UTF-8; bytes that are not UTF-8 become lone surrogates, as file names do
// in Python, so that nothing fails and encoding with "surrogateescape"
// gives the bytes back.
inline py::str decoded(std::string_view text)
{
    PyObject* result =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (result == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::str>(result);
}

// The unit the note table and the tool use: quarter notes in every meter.
inline void analyse(tonaria::HumdrumScore& score)
{
    score.analyzeRhythm("4", 0);
}

}  // namespace tonaria_python

#endif
