#include "Corpus.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Errors.h"
#include "EventsArray.h"
#include "ModuleText.h"
#include "NoteTable.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/performance/LargePages.h"

namespace tonaria_python {

namespace {

// The columns of the coded table that hold codes: file first, then the
// note table's text columns.
constexpr const char* FILE_COLUMN = "file";

struct FileResult {
    NoteBlock block;
    // Per text column, the code of each of the block's distinct texts in
    // that column's table (-1 where the column does not use it).
    std::array<std::vector<std::int32_t>, NOTE_TEXT_COUNT> codes;
    bool failed = false;
    std::string message;
    // The library's warnings on the file, issued once the lock is back.
    std::vector<std::string> warnings;

    // A file that fails gives no rows, whatever it got to.
    void fail(std::string why)
    {
        block = NoteBlock();
        for (auto& column : codes) {
            column.clear();
        }
        failed = true;
        message = std::move(why);
    }
};

// The tables of distinct texts of the text columns, which the threads
// fill as they finish files.
struct SharedTexts {
    std::mutex mutex;
    std::array<DistinctTexts, NOTE_TEXT_COUNT> columns;

    // Codes for the texts the block uses, column by column; the lock is
    // taken once a file, for the few distinct texts of a file.
    void code(FileResult& result)
    {
        const NoteBlock& block = result.block;
        const size_t distinct = block.distinct.texts().size();
        for (auto& codes : result.codes) {
            codes.assign(distinct, -1);
        }
        for (size_t n = 0; n < block.count; n++) {
            for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
                result.codes[t][block.texts[n * NOTE_TEXT_COUNT + t]] = 0;
            }
        }
        std::lock_guard<std::mutex> hold(mutex);
        for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
            for (size_t local = 0; local < distinct; local++) {
                if (result.codes[t][local] == 0) {
                    result.codes[t][local] = static_cast<std::int32_t>(columns[t].indexOf(block.distinct.texts()[local]));
                }
            }
        }
    }
};

// The *.krn files under a folder, in sorted order (the order of their
// names as bytes, which is Python's order of the same names as str); a
// folder that cannot be walked is a failure, after the files found so far.
std::vector<std::string> filesUnder(const std::string& root, std::vector<std::pair<std::string, std::string>>& failures)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code kind;
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".krn") == 0 && it->is_regular_file(kind)) {
            found.push_back(it->path().string());
        }
    }
    if (error) {
        failures.emplace_back(root, "Error: cannot read the folder " + root + ": " + error.message());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The work shared by the reading threads: the next file to take, how many
// are done, and whether to stop early (the caller's progress failed, or
// an interrupt).
struct Work {
    const std::vector<std::string>& files;
    // The order the files are taken in: largest first, so that no large
    // file is left to one thread at the end while the others wait.
    const std::vector<size_t>& order;
    const tonaria::PerformanceRequest& request;
    const NoteLayout& layout;
    std::vector<FileResult>& results;
    SharedTexts& texts;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    size_t done = 0;  // under mutex
};

void readFiles(Work& work)
{
    tonaria::ThrowOnFailure guard;
    while (!work.stop.load()) {
        const size_t taken = work.next.fetch_add(1);
        if (taken >= work.files.size()) {
            break;
        }
        const size_t i = work.order[taken];
        FileResult& result = work.results[i];
        tonaria::WarningsTo sink(
            [&result](tonaria::Stream, std::string_view message) { result.warnings.emplace_back(message); });
        try {
            tonaria::HumdrumScore score(work.files[i].c_str());
            analyse(score);
            const tonaria::Performance performance = tonaria::perform(score, work.request);
            result.block = noteBlock(performance, nullptr, work.layout);
            work.texts.code(result);
        } catch (const tonaria::FatalError& e) {
            result.fail(e.message());
        } catch (const std::exception& e) {
            // Out of memory on one huge file: the others go on.
            result.fail(std::string("Error: ") + e.what());
        }
        {
            std::lock_guard<std::mutex> hold(work.mutex);
            work.done++;
        }
        work.changed.notify_one();
    }
}

// Runs the threads over every file, without the interpreter's lock; on
// the calling thread, reports progress as files finish and looks for an
// interrupt, with the lock. A failure of either stops the threads and is
// rethrown once they have ended.
void readAll(Work& work, int threads, py::handle progress)
{
    const size_t total = work.files.size();
    std::exception_ptr pending;
    {
        py::gil_scoped_release release;
        std::vector<std::jthread> pool;
        const size_t count = std::min(static_cast<size_t>(threads), total);
        pool.reserve(count);
        for (size_t t = 0; t < count; t++) {
            pool.emplace_back([&work] { readFiles(work); });
        }
        size_t reported = 0;
        bool first = true;
        for (;;) {
            size_t done;
            {
                std::unique_lock<std::mutex> lock(work.mutex);
                work.changed.wait_for(lock, std::chrono::milliseconds(100),
                                     [&] { return work.done != reported || work.done == total; });
                done = work.done;
            }
            py::gil_scoped_acquire hold;
            try {
                if (PyErr_CheckSignals() != 0) {
                    throw py::error_already_set();
                }
                if (!progress.is_none() && (done != reported || first)) {
                    progress(done, total);
                }
            } catch (...) {
                pending = std::current_exception();
                work.stop = true;
                break;
            }
            first = false;
            reported = done;
            if (done == total) {
                break;
            }
        }
        // The threads end here, before the results are touched.
        pool.clear();
    }
    if (pending) {
        std::rethrow_exception(pending);
    }
}

// The file names of paths: a folder's files, or the one file, or the
// iterable's.
std::vector<std::string> corpusFiles(py::handle paths, std::vector<std::pair<std::string, std::string>>& failures)
{
    const char* function = "read_corpus()";
    if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths) || py::hasattr(paths, "__fspath__")) {
        std::string root = pathArgument(paths, function, "paths");
        std::error_code error;
        if (!std::filesystem::is_directory(root, error)) {
            return {root};
        }
        py::gil_scoped_release release;
        return filesUnder(root, failures);
    }
    if (!py::hasattr(paths, "__iter__")) {
        wrongType(function, "paths", "a folder or an iterable of paths", paths);
    }
    std::vector<std::string> files;
    for (py::handle path : paths) {
        files.push_back(pathArgument(path, function, "paths"));
    }
    return files;
}

py::object fsdecoded(const std::string& name)
{
    return py::module_::import("os").attr("fsdecode")(py::bytes(name));
}

// An object array of the items, which it takes.
py::array objectArray(std::vector<py::object>& items)
{
    py::array result(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(items.size())});
    if (!items.empty()) {
        // Made zeroed (null) by the C interface: nothing to release.
        auto** slots = static_cast<PyObject**>(result.mutable_data());
        for (size_t i = 0; i < items.size(); i++) {
            slots[i] = items[i].release().ptr();
        }
    }
    return result;
}

// Each column of a table of records as an array of its own: one pass over
// the records on a thread per core, rather than numpy's pass over all of
// them for each column.
py::dict columnsOf(py::handle notes)
{
    py::array table = py::reinterpret_borrow<py::array>(notes);
    py::dtype type = table.dtype();
    py::dict fields = type.attr("fields");
    struct Field {
        size_t offset;
        size_t size;
        char* into;
    };
    std::vector<Field> layout;
    py::dict columns;
    const bool plain = table.ndim() == 1 && (table.flags() & py::array::c_style) != 0;
    for (py::handle name : type.attr("names")) {
        py::tuple field = fields[name];
        py::dtype fieldType = field[0].cast<py::dtype>();
        if (!plain || fieldType.has_fields() || fieldType.kind() == 'O') {
            // Not what read_corpus makes: numpy's own way.
            columns[name] = py::module_::import("numpy").attr("ascontiguousarray")(table[name]);
            continue;
        }
        py::array column(fieldType, std::vector<py::ssize_t>{table.size()});
        layout.push_back(Field{field[1].cast<size_t>(), static_cast<size_t>(fieldType.itemsize()),
                               static_cast<char*>(column.mutable_data())});
        columns[name] = column;
    }
    if (layout.empty() || table.size() == 0) {
        return columns;
    }
    const char* base = static_cast<const char*>(table.data());
    const auto stride = static_cast<size_t>(type.itemsize());
    const auto rows = static_cast<size_t>(table.size());
    {
        py::gil_scoped_release release;
        const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 1 + rows / 65536);
        auto copy = [&](size_t from, size_t to) {
            for (size_t r = from; r < to; r++) {
                const char* record = base + r * stride;
                for (const Field& f : layout) {
                    std::memcpy(f.into + r * f.size, record + f.offset, f.size);
                }
            }
        };
        std::vector<std::jthread> pool;
        for (size_t t = 1; t < threads; t++) {
            pool.emplace_back(copy, rows * t / threads, rows * (t + 1) / threads);
        }
        copy(0, rows / threads);
    }
    return columns;
}

}  // namespace

py::object readCorpus(py::handle paths, std::optional<int> threads, py::handle progress,
                      const tonaria::PerformanceRequest& asked)
{
    if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
        wrongType("read_corpus()", "progress", "callable or None", progress);
    }
    std::vector<std::pair<std::string, std::string>> walkFailures;
    const std::vector<std::string> files = corpusFiles(paths, walkFailures);
    tonaria::PerformanceRequest request = asked;
    // As Score.notes() asks: the notes, without the listing's sort.
    request.notes = true;
    request.conductor = false;
    request.listingOrder = false;

    py::dtype type = codedNoteType();
    const NoteLayout layout = layoutOf(type);
    const auto fileOffset = type.attr("fields")[FILE_COLUMN].cast<py::tuple>()[1].cast<size_t>();
    std::vector<FileResult> results(files.size());
    std::vector<size_t> order(files.size());
    {
        py::gil_scoped_release release;
        std::vector<std::uintmax_t> sizes(files.size());
        for (size_t f = 0; f < files.size(); f++) {
            std::error_code error;
            sizes[f] = std::filesystem::file_size(files[f], error);
            if (error) {
                sizes[f] = 0;
            }
            order[f] = f;
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    }
    SharedTexts shared;
    Work work{files, order, request, layout, results, shared, {}, {}, {}, {}, 0};
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    readAll(work, threads.value_or(cores), progress);

    // The threads numbered the texts in the order they met them; numbered
    // again in the order of the files, and of the texts in each, the codes
    // do not depend on the threads.
    DistinctTexts fileTexts;
    std::vector<std::int32_t> fileCodes(files.size());
    std::vector<size_t> starts(files.size() + 1, 0);
    std::array<std::vector<const std::string*>, NOTE_TEXT_COUNT> columnTexts;
    {
        py::gil_scoped_release release;
        std::array<std::vector<std::int32_t>, NOTE_TEXT_COUNT> renumbered;
        for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
            renumbered[t].assign(shared.columns[t].texts().size(), -1);
        }
        for (size_t f = 0; f < files.size(); f++) {
            fileCodes[f] = static_cast<std::int32_t>(fileTexts.indexOf(files[f]));
            starts[f + 1] = starts[f] + results[f].block.count;
            for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
                for (std::int32_t& code : results[f].codes[t]) {
                    if (code < 0) {
                        continue;
                    }
                    std::int32_t& again = renumbered[t][static_cast<size_t>(code)];
                    if (again < 0) {
                        again = static_cast<std::int32_t>(columnTexts[t].size());
                        columnTexts[t].push_back(&shared.columns[t].texts()[static_cast<size_t>(code)]);
                    }
                    code = again;
                }
            }
        }
    }

    const size_t total = starts.back();
    py::array table(type, std::vector<py::ssize_t>{static_cast<py::ssize_t>(total)});
    {
        py::gil_scoped_release release;
        char* base = total > 0 ? static_cast<char*>(table.mutable_data()) : nullptr;
        const auto stride = static_cast<size_t>(layout.itemSize);
        if (base != nullptr) {
            tonaria::adviseLargePages(base, total * stride);
        }
        std::atomic<size_t> next{0};
        auto copy = [&] {
            for (size_t f = next.fetch_add(1); f < files.size(); f = next.fetch_add(1)) {
                NoteBlock& block = results[f].block;
                char* records = base + starts[f] * stride;
                if (block.count == 0) {
                    continue;
                }
                std::memcpy(records, block.records.data(), block.records.size());
                for (size_t n = 0; n < block.count; n++) {
                    char* record = records + n * stride;
                    store(record, static_cast<py::ssize_t>(fileOffset), fileCodes[f]);
                    for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
                        store(record, layout.offsets[NOTE_TEXT_COLUMNS[t]],
                              results[f].codes[t][block.texts[n * NOTE_TEXT_COUNT + t]]);
                    }
                }
                // Freed as soon as copied: the blocks and the table
                // together are the peak.
                block = NoteBlock();
            }
        };
        const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        std::vector<std::jthread> pool;
        const size_t count = std::min(static_cast<size_t>(threads.value_or(cores)), files.size());
        for (size_t t = 1; t < count; t++) {
            pool.emplace_back(copy);
        }
        copy();
    }

    // The warnings in file order, each saying its file (a corpus has many),
    // through the filters: one made an error raises it.
    py::object warn = py::module_::import("warnings").attr("warn");
    py::object category = py::module_::import("tonaria").attr("Warning");
    for (size_t f = 0; f < files.size(); f++) {
        for (const std::string& message : results[f].warnings) {
            warn(decoded(files[f] + ": " + message), category, 2);
        }
    }

    py::list failures;
    for (const auto& [file, message] : walkFailures) {
        failures.append(py::make_tuple(fsdecoded(file), decoded(message)));
    }
    for (size_t f = 0; f < files.size(); f++) {
        if (results[f].failed) {
            failures.append(py::make_tuple(fsdecoded(files[f]), decoded(results[f].message)));
        }
    }
    py::dict texts;
    std::vector<py::object> names;
    for (const std::string& name : fileTexts.texts()) {
        names.push_back(fsdecoded(name));
    }
    texts[FILE_COLUMN] = objectArray(names);
    for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
        std::vector<py::object> items;
        items.reserve(columnTexts[t].size());
        for (const std::string* text : columnTexts[t]) {
            items.push_back(decoded(*text));
        }
        std::string_view name = tonaria::noteColumnName(NOTE_TEXT_COLUMNS[t]);
        texts[py::str(name.data(), name.size())] = objectArray(items);
    }
    return py::module_::import("tonaria").attr("Corpus")(table, texts, failures);
}

py::object corpusFrame(py::handle corpora)
{
    const char* function = "corpus_frame()";
    py::module_ pandas = pandasFor(function, "read_corpus() gives the same table as a numpy array");
    py::object corpusType = py::module_::import("tonaria").attr("Corpus");
    py::list parts;
    if (py::isinstance(corpora, corpusType)) {
        parts.append(corpora);
    } else if (py::hasattr(corpora, "__iter__") && !py::isinstance<py::str>(corpora)) {
        for (py::handle part : corpora) {
            if (!py::isinstance(part, corpusType)) {
                wrongType(function, "corpus", "a tonaria.Corpus or an iterable of them", part);
            }
            parts.append(part);
        }
    } else {
        wrongType(function, "corpus", "a tonaria.Corpus or an iterable of them", corpora);
    }
    if (parts.empty()) {
        throw py::value_error("corpus_frame() needs at least one tonaria.Corpus");
    }
    py::module_ numpy = py::module_::import("numpy");
    py::object categorical = pandas.attr("Categorical").attr("from_codes");
    py::object unite = pandas.attr("api").attr("types").attr("union_categoricals");
    py::dtype type = codedNoteType();
    std::vector<py::dict> split;
    for (py::handle part : parts) {
        split.push_back(columnsOf(part.attr("notes")));
    }
    py::dict columns;
    for (py::handle name : type.attr("names")) {
        py::list pieces;
        bool coded = false;
        for (size_t p = 0; p < parts.size(); p++) {
            py::dict texts = parts[p].attr("texts");
            py::object values = split[p][name];
            if (texts.contains(name)) {
                coded = true;
                pieces.append(categorical(values, texts[name]));
            } else {
                pieces.append(values);
            }
        }
        if (pieces.size() == 1) {
            columns[name] = pieces[0];
        } else {
            columns[name] = coded ? unite(pieces) : numpy.attr("concatenate")(pieces);
        }
    }
    // The columns are the frame's own already: no copy into blocks.
    return pandas.attr("DataFrame")(columns, py::arg("copy") = false);
}

void registerCorpus(py::module_& module)
{
    py::object namedtuple = py::module_::import("collections").attr("namedtuple");
    py::object type = namedtuple("Corpus", py::make_tuple("notes", "texts", "failures"));
    type.attr("__module__") = "tonaria";
    type.attr("__doc__") =
        "What read_corpus() read: notes, one structured array of every file's\n"
        "note table after a leading file column, its text columns (file,\n"
        "spine, pitch, kern) as i4 codes; texts, for each of those columns the\n"
        "numpy array of its distinct texts, which the codes index\n"
        "(texts[\"pitch\"][notes[\"pitch\"]] are the pitch names); failures, a\n"
        "list of (file, message) for the files that could not be read.";
    module.attr("Corpus") = type;
}

}  // namespace tonaria_python
