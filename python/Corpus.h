// A corpus in one call: tonaria.read_corpus() reads and extracts many files
// on native threads without the interpreter's lock, into one note table
// whose text columns are codes into shared tables of distinct texts; and
// tonaria.corpus_frame() makes it a DataFrame of categoricals.

#ifndef TONARIA_PYTHON_CORPUS_H
#define TONARIA_PYTHON_CORPUS_H

#include <pybind11/pybind11.h>

#include <optional>

#include "tonaria/performance/Performance.h"

namespace tonaria_python {

namespace py = pybind11;

// paths: a folder (searched recursively for *.krn, in sorted order) or one
// file, or an iterable of files. threads: how many (None: one per core).
// progress: None, or called as progress(done, total) with the lock held.
// Returns a tonaria.Corpus(notes, texts, failures).
py::object readCorpus(py::handle paths, std::optional<int> threads, py::handle progress,
                      const tonaria::PerformanceRequest& request);

// The DataFrame of a Corpus, or of an iterable of them (the parts of one
// corpus read apart, by a cluster) in order.
py::object corpusFrame(py::handle corpora);

// The tonaria.Corpus type.
void registerCorpus(py::module_& module);

}  // namespace tonaria_python

#endif
