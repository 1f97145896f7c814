#include "Corpus.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <latch>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Errors.h"
#include "EventsArray.h"
#include "ModuleText.h"
#include "NoteTable.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/foundation/LargePages.h"

namespace tonaria_python {

namespace {

// The columns of the coded table that hold codes: file first, then the
// note table's text columns.
constexpr const char* FILE_COLUMN = "file";

// The records of the files one thread reads, written once each and copied
// once into the table: laid end to end in large blocks, so that a file
// costs no allocation of its own and no pages zeroed for it twice.
class RecordArena {
public:
    char* take(size_t bytes)
    {
        if (bytes >= BLOCK / 2) {
            // A large file has a block of its own; the current one goes on.
            return fresh(bytes);
        }
        if (bytes > left_) {
            next_ = fresh(BLOCK);
            left_ = BLOCK;
        }
        char* at = next_;
        next_ += bytes;
        left_ -= bytes;
        return at;
    }

    void clear() { blocks_.clear(); }

private:
    // Blocks of whole large pages, which the system zeroes far faster
    // than the same memory in small pages.
    static constexpr size_t LARGE_PAGE = size_t(2) << 20;
    static constexpr size_t BLOCK = 4 * LARGE_PAGE;

    struct Free {
        void operator()(char* block) const { std::free(block); }
    };

    char* fresh(size_t bytes)
    {
        const size_t size = (bytes + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
        // Not zeroed: every byte of a record is written.
        std::unique_ptr<char, Free> block(static_cast<char*>(std::aligned_alloc(LARGE_PAGE, size)));
        if (!block) {
            throw std::bad_alloc();
        }
        tonaria::adviseLargePages(block.get(), size);
        blocks_.push_back(std::move(block));
        return blocks_.back().get();
    }

    std::vector<std::unique_ptr<char, Free>> blocks_;
    char* next_ = nullptr;
    size_t left_ = 0;
};

// The distinct texts of one text column over the whole corpus, in shards
// by hash: once every file is read, each shard is filled by one thread
// alone, from the files in order, without a lock.
class CorpusTexts {
public:
    static constexpr int SHARD_BITS = 6;
    static constexpr size_t SHARDS = size_t(1) << SHARD_BITS;

    static size_t shardOf(std::uint32_t hash) { return hash >> INDEX_BITS; }

    // The text's code here, its shard and its index in the shard; whether
    // it is new there (not met in any file before).
    std::uint32_t code(std::string_view text, std::uint32_t hash, bool& fresh)
    {
        const size_t s = shardOf(hash);
        DistinctTexts& shard = shards_[s].texts;
        const size_t before = shard.texts().size();
        const std::uint32_t index = shard.indexOf(text, hash);
        if (index > INDEX_MASK) {
            throw std::length_error("too many distinct texts");
        }
        fresh = index == before;
        return static_cast<std::uint32_t>(s << INDEX_BITS) | index;
    }

    const std::string& text(std::uint32_t code) const
    {
        return shards_[code >> INDEX_BITS].texts.texts()[code & INDEX_MASK];
    }

    // The final code of each text, in file order: set by the file that
    // has it first, read by every file that has it. Made by the thread
    // that filled the shard.
    void makeRoomForNumbers(size_t s) { shards_[s].number.assign(shards_[s].texts.texts().size(), 0); }
    std::uint32_t& number(std::uint32_t code) { return shards_[code >> INDEX_BITS].number[code & INDEX_MASK]; }

private:
    static constexpr int INDEX_BITS = 32 - SHARD_BITS;
    static constexpr std::uint32_t INDEX_MASK = (std::uint32_t(1) << INDEX_BITS) - 1;
    struct Shard {
        DistinctTexts texts;
        std::vector<std::uint32_t> number;
    };
    std::array<Shard, SHARDS> shards_;
};

using CorpusColumns = std::array<CorpusTexts, NOTE_TEXT_COUNT>;

// One text column of one file as the corpus's tables take it: its
// distinct texts (in the order the file has them: its own index) laid out
// by shard, each shard's texts and their bytes one after another, so that
// the thread that fills a shard reads them in a run.
struct FileTexts {
    struct Text {
        std::uint32_t at;    // in bytes
        std::uint32_t size;
        std::uint32_t hash;
        std::uint32_t index;  // in the file's own order
    };
    // Shard s's texts are texts[starts[s]] up to texts[starts[s + 1]].
    std::array<std::uint32_t, CorpusTexts::SHARDS + 1> starts{};
    std::string bytes;
    std::vector<Text> texts;
    // By own index: where the text is in texts.
    std::vector<std::uint32_t> place;
    // In the order of texts: the text's code in the CorpusTexts, and
    // whether this file has it first.
    std::vector<std::uint32_t> codes;
    std::vector<std::uint8_t> first;

    explicit FileTexts(const DistinctTexts& own)
    {
        const std::vector<std::string>& all = own.texts();
        const size_t n = all.size();
        size_t length = 0;
        for (size_t k = 0; k < n; k++) {
            starts[CorpusTexts::shardOf(own.hash(static_cast<std::uint32_t>(k))) + 1]++;
            length += all[k].size();
        }
        if (length > UINT32_MAX) {
            throw std::length_error("the texts of one file are too long");
        }
        for (size_t s = 0; s < CorpusTexts::SHARDS; s++) {
            starts[s + 1] += starts[s];
        }
        texts.resize(n);
        place.resize(n);
        bytes.reserve(length);
        std::array<std::uint32_t, CorpusTexts::SHARDS> next{};
        std::copy(starts.begin(), starts.end() - 1, next.begin());
        for (size_t k = 0; k < n; k++) {
            const auto index = static_cast<std::uint32_t>(k);
            const std::uint32_t i = next[CorpusTexts::shardOf(own.hash(index))]++;
            texts[i] = Text{0, static_cast<std::uint32_t>(all[k].size()), own.hash(index), index};
            place[k] = i;
        }
        for (Text& text : texts) {
            text.at = static_cast<std::uint32_t>(bytes.size());
            bytes += all[text.index];
        }
        codes.resize(n);
        first.assign(n, 0);
    }

    std::string_view text(const Text& t) const { return std::string_view(bytes).substr(t.at, t.size); }
};

struct FileResult {
    // The file's records, in the arena of the thread that read it, each
    // text field holding the index of its text in the file's own table.
    const char* records = nullptr;
    size_t count = 0;
    std::vector<FileTexts> texts;  // by text column; none for a failure
    bool failed = false;
    std::string message;
    // The library's warnings on the file, issued once the lock is back.
    std::vector<std::string> warnings;

    // A file that fails gives no rows, whatever it got to.
    void fail(std::string why)
    {
        records = nullptr;
        count = 0;
        texts.clear();
        failed = true;
        message = std::move(why);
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

// Starts count threads, each running body(its number). A thread the
// system will not start leaves its share of the work to the others (they
// take the files in turn), and its place at each of the barriers they
// meet at is given up; none at all is an error.
template <typename Body, typename... Barriers>
std::vector<std::jthread> startThreads(size_t count, Body body, Barriers&... barriers)
{
    std::vector<std::jthread> pool;
    pool.reserve(count);
    for (size_t t = 0; t < count; t++) {
        try {
            pool.emplace_back(body, t);
        } catch (const std::system_error&) {
            if (pool.empty()) {
                throw;
            }
            for (size_t missing = t; missing < count; missing++) {
                (barriers.arrive_and_drop(), ...);
            }
            break;
        }
    }
    return pool;
}

// The work shared by the reading threads: the next file to take, how many
// are done, and whether to stop early (the caller's progress failed, or
// an interrupt).
struct Work {
    Work(const std::vector<std::string>& files_, const tonaria::PerformanceRequest& request_,
         const NoteLayout& layout_, std::vector<FileResult>& results_, size_t threads, bool reportEach_)
        : files(files_), request(request_), layout(layout_), results(results_),
          arenas(threads), sizes(files_.size()), order(files_.size()), sized(static_cast<std::ptrdiff_t>(threads),
                                                                              Ordering{this}),
          reportEach(reportEach_)
    {
    }

    // The order the files are taken in: largest first, so that no large
    // file is left to one thread at the end while the others wait.
    struct Ordering {
        Work* work;
        void operator()() noexcept
        {
            auto& sizes = work->sizes;
            auto& order = work->order;
            for (size_t f = 0; f < order.size(); f++) {
                order[f] = f;
            }
            std::sort(order.begin(), order.end(),
                      [&](size_t a, size_t b) { return sizes[a] > sizes[b] || (sizes[a] == sizes[b] && a < b); });
        }
    };

    const std::vector<std::string>& files;
    const tonaria::PerformanceRequest& request;
    const NoteLayout& layout;
    std::vector<FileResult>& results;
    std::vector<RecordArena> arenas;  // one per thread
    std::vector<std::uintmax_t> sizes;
    std::vector<size_t> order;
    std::barrier<Ordering> sized;
    const bool reportEach;  // wake the caller for every file done (progress)
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    size_t done = 0;  // under mutex
};

// Reads, plays and lays out one file into the thread's arena.
void readFile(Work& work, size_t f, RecordArena& arena)
{
    FileResult& result = work.results[f];
    tonaria::WarningsTo sink(
        [&result](tonaria::Stream, std::string_view message) { result.warnings.emplace_back(message); });
    try {
        tonaria::HumdrumScore score(work.files[f].c_str());
        analyse(score);
        const tonaria::Performance performance = tonaria::perform(score, work.request);
        const size_t count = performance.notes().size();
        char* records = arena.take(count * static_cast<size_t>(work.layout.itemSize));
        NoteTexts own;
        writeNoteRecords(performance, nullptr, work.layout, records, own);
        result.texts.reserve(NOTE_TEXT_COUNT);
        for (const DistinctTexts& texts : own) {
            result.texts.emplace_back(texts);
        }
        result.records = records;
        result.count = count;
    } catch (const tonaria::FatalError& e) {
        result.fail(e.message());
    } catch (const std::exception& e) {
        // Out of memory on one huge file: the others go on.
        result.fail(std::string("Error: ") + e.what());
    }
}

void readFiles(Work& work, size_t thread)
{
    const size_t threads = work.arenas.size();
    for (size_t f = thread; f < work.files.size(); f += threads) {
        std::error_code error;
        work.sizes[f] = std::filesystem::file_size(work.files[f], error);
        if (error) {
            work.sizes[f] = 0;
        }
    }
    work.sized.arrive_and_wait();
    tonaria::ThrowOnFailure guard;
    while (!work.stop.load()) {
        const size_t taken = work.next.fetch_add(1);
        if (taken >= work.files.size()) {
            break;
        }
        bool last;
        readFile(work, work.order[taken], work.arenas[thread]);
        {
            std::lock_guard<std::mutex> hold(work.mutex);
            last = ++work.done == work.files.size();
        }
        if (work.reportEach || last) {
            work.changed.notify_one();
        }
    }
}

// Runs the threads over every file, without the interpreter's lock; on
// the calling thread, reports progress as files finish and looks for an
// interrupt, with the lock. A failure of either stops the threads and is
// rethrown once they have ended.
void readAll(Work& work, py::handle progress)
{
    const size_t total = work.files.size();
    std::exception_ptr pending;
    {
        py::gil_scoped_release release;
        std::vector<std::jthread> pool =
            startThreads(work.arenas.size(), [&work](size_t t) { readFiles(work, t); }, work.sized);
        size_t reported = 0;
        bool first = true;
        for (;;) {
            size_t done;
            {
                std::unique_lock<std::mutex> lock(work.mutex);
                work.changed.wait_for(lock, std::chrono::milliseconds(100), [&] {
                    return (work.reportEach && work.done != reported) || work.done == total;
                });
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

// Where the texts go once every file is read: into the corpus's tables,
// numbered in file order (a text gets the next code of its column in the
// file that has it first), and every file's records copied into the table
// with them. Passes on the threads, each after the last has ended
// everywhere: fill the shards (a thread a shard, the files in order),
// number the texts of each file, copy each file.
struct Placing {
    Placing(std::vector<FileResult>& results_, CorpusColumns& texts_, std::vector<RecordArena>& arenas_,
            size_t threads_)
        : results(results_), texts(texts_), arenas(arenas_), threads(threads_), bases(results_.size()),
          filled(static_cast<std::ptrdiff_t>(threads_), Bases{this}),
          numbered(static_cast<std::ptrdiff_t>(threads_), Named{this}),
          copied(static_cast<std::ptrdiff_t>(threads_))
    {
    }

    // Once the shards are filled, each file's first code per column: the
    // number of texts the files before it have first.
    struct Bases {
        Placing* placing;
        void operator()() noexcept
        {
            // Summed wide: the codes are i4 in the table, so a column of more
            // distinct texts fails the call instead of wrapping.
            std::array<std::uint64_t, NOTE_TEXT_COUNT> sum{};
            for (auto& base : placing->bases) {
                for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
                    const std::uint32_t firsts = base[t].load(std::memory_order_relaxed);
                    base[t].store(static_cast<std::uint32_t>(sum[t]), std::memory_order_relaxed);
                    sum[t] += firsts;
                }
            }
            for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
                placing->tooManyTexts = placing->tooManyTexts || sum[t] > INT32_MAX;
                placing->totals[t] = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum[t], INT32_MAX));
            }
        }
    };
    struct Named {
        Placing* placing;
        void operator()() noexcept { placing->named.count_down(); }
    };

    std::vector<FileResult>& results;
    CorpusColumns& texts;
    std::vector<RecordArena>& arenas;
    const size_t threads;
    // Per file and column: the texts it has first, then its first code.
    std::vector<std::array<std::atomic<std::uint32_t>, NOTE_TEXT_COUNT>> bases;
    // Per column, the text of each final code (room for every text of
    // every file; the first totals[column] are used).
    std::array<std::vector<const std::string*>, NOTE_TEXT_COUNT> names;
    std::array<std::uint32_t, NOTE_TEXT_COUNT> totals{};
    bool tooManyTexts = false;
    char* table = nullptr;
    const NoteLayout* layout = nullptr;
    size_t fileOffset = 0;
    const std::vector<size_t>* starts = nullptr;
    const std::vector<std::int32_t>* fileCodes = nullptr;
    std::array<std::atomic<size_t>, 3> next{};
    std::barrier<Bases> filled;
    std::barrier<Named> numbered;
    std::barrier<> copied;
    std::latch named{1};  // names complete: the caller may make them objects
    // A failure on a thread (no memory for the tables): the passes left
    // are skipped, the threads still meet at every barrier.
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::exception_ptr failure;  // under mutex

    // Calls each(i) for i below count, shared out among the threads.
    template <typename Each>
    void share(std::atomic<size_t>& counter, size_t count, Each&& each)
    {
        try {
            for (size_t i = counter.fetch_add(1); i < count && !failed; i = counter.fetch_add(1)) {
                each(i);
            }
        } catch (...) {
            std::lock_guard<std::mutex> hold(mutex);
            if (!failure) {
                failure = std::current_exception();
            }
            failed = true;
        }
    }

    void run(size_t thread)
    {
        share(next[0], CorpusTexts::SHARDS, [&](size_t s) { fill(s); });
        filled.arrive_and_wait();
        share(next[1], results.size(), [&](size_t f) { number(f); });
        numbered.arrive_and_wait();
        std::array<std::vector<std::uint32_t>, NOTE_TEXT_COUNT> finals;
        share(next[2], results.size(), [&](size_t f) { copy(f, finals); });
        copied.arrive_and_wait();
        // Every record is copied: the arenas can go.
        for (size_t a = thread; a < arenas.size(); a += threads) {
            arenas[a].clear();
        }
    }

    // Shard s of every column, from the files in order.
    void fill(size_t s)
    {
        for (size_t f = 0; f < results.size(); f++) {
            std::vector<FileTexts>& columns = results[f].texts;
            for (size_t t = 0; t < columns.size(); t++) {
                FileTexts& file = columns[t];
                for (std::uint32_t i = file.starts[s]; i < file.starts[s + 1]; i++) {
                    bool fresh;
                    file.codes[i] = texts[t].code(file.text(file.texts[i]), file.texts[i].hash, fresh);
                    if (fresh) {
                        file.first[i] = 1;
                        bases[f][t].fetch_add(1, std::memory_order_relaxed);
                    }
                }
            }
        }
        for (CorpusTexts& column : texts) {
            column.makeRoomForNumbers(s);
        }
    }

    // The final codes of the texts the file has first, in its order.
    void number(size_t f)
    {
        std::vector<FileTexts>& columns = results[f].texts;
        for (size_t t = 0; t < columns.size(); t++) {
            FileTexts& file = columns[t];
            std::uint32_t number = bases[f][t].load(std::memory_order_relaxed);
            for (const std::uint32_t i : file.place) {
                if (file.first[i] != 0) {
                    texts[t].number(file.codes[i]) = number;
                    names[t][number] = &texts[t].text(file.codes[i]);
                    number++;
                }
            }
        }
    }

    // The file's records into their place in the table, each text field
    // from the index into the file's own table to the final code.
    // finals: room for the final codes by own index.
    void copy(size_t f, std::array<std::vector<std::uint32_t>, NOTE_TEXT_COUNT>& finals)
    {
        FileResult& result = results[f];
        if (result.count == 0) {
            return;
        }
        for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
            const FileTexts& file = result.texts[t];
            finals[t].resize(file.place.size());
            for (size_t k = 0; k < file.place.size(); k++) {
                finals[t][k] = texts[t].number(file.codes[file.place[k]]);
            }
        }
        const auto stride = static_cast<size_t>(layout->itemSize);
        char* into = table + (*starts)[f] * stride;
        std::memcpy(into, result.records, result.count * stride);
        const std::int32_t file = (*fileCodes)[f];
        for (size_t n = 0; n < result.count; n++) {
            char* record = into + n * stride;
            store(record, static_cast<py::ssize_t>(fileOffset), file);
            for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
                const py::ssize_t offset = layout->offsets[NOTE_TEXT_COLUMNS[t]];
                store(record, offset, static_cast<std::int32_t>(finals[t][textIndex(record, offset, *layout)]));
            }
        }
    }
};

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

// A file name as os.fsdecode() gives it.
py::object fsdecoded(const std::string& name)
{
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (text == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(text);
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

// The texts of a Corpus: for each coded column, the array of its texts by
// code.
py::dict textTables(const DistinctTexts& fileTexts,
                    const std::array<std::vector<const std::string*>, NOTE_TEXT_COUNT>& names)
{
    py::dict texts;
    std::vector<py::object> items;
    items.reserve(fileTexts.texts().size());
    for (const std::string& name : fileTexts.texts()) {
        items.push_back(fsdecoded(name));
    }
    texts[FILE_COLUMN] = objectArray(items);
    for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
        items.clear();
        items.reserve(names[t].size());
        for (const std::string* text : names[t]) {
            items.push_back(decoded(*text));
        }
        std::string_view name = tonaria::noteColumnName(NOTE_TEXT_COLUMNS[t]);
        texts[py::str(name.data(), name.size())] = objectArray(items);
    }
    return texts;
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
    // A file named twice is one text of the file column.
    DistinctTexts fileTexts;
    std::vector<std::int32_t> fileCodes(files.size());
    for (size_t f = 0; f < files.size(); f++) {
        fileCodes[f] = static_cast<std::int32_t>(fileTexts.indexOf(files[f]));
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const size_t count = std::min(static_cast<size_t>(threads.value_or(cores)), files.size());
    std::vector<FileResult> results(files.size());
    Work work(files, request, layout, results, count, !progress.is_none());
    readAll(work, progress);

    std::vector<size_t> starts(files.size() + 1, 0);
    std::array<size_t, NOTE_TEXT_COUNT> room{};
    for (size_t f = 0; f < files.size(); f++) {
        starts[f + 1] = starts[f] + results[f].count;
        for (size_t t = 0; t < results[f].texts.size(); t++) {
            room[t] += results[f].texts[t].codes.size();
        }
    }
    const size_t total = starts.back();
    // Not zeroed (no object fields): the threads write every byte.
    py::array table(type, std::vector<py::ssize_t>{static_cast<py::ssize_t>(total)});
    py::dict texts;
    if (count > 0) {
        auto columns = std::make_unique<CorpusColumns>();
        Placing placing(results, *columns, work.arenas, count);
        placing.table = total > 0 ? static_cast<char*>(table.mutable_data()) : nullptr;
        if (placing.table != nullptr) {
            tonaria::adviseLargePages(placing.table, total * static_cast<size_t>(layout.itemSize));
        }
        placing.layout = &layout;
        placing.fileOffset = fileOffset;
        placing.starts = &starts;
        placing.fileCodes = &fileCodes;
        for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
            placing.names[t].resize(room[t]);
        }
        // The texts become Python objects on this thread while the others
        // copy the records.
        std::exception_ptr pending;
        {
            std::vector<std::jthread> pool = startThreads(
                count, [&placing](size_t t) { placing.run(t); }, placing.filled, placing.numbered,
                placing.copied);
            {
                py::gil_scoped_release release;
                placing.named.wait();
            }
            if (!placing.failed) {
                try {
                    if (placing.tooManyTexts) {
                        throw std::length_error("a text column of the corpus has more distinct texts than "
                                                "its codes can number (2147483647)");
                    }
                    for (size_t t = 0; t < NOTE_TEXT_COUNT; t++) {
                        placing.names[t].resize(placing.totals[t]);
                    }
                    texts = textTables(fileTexts, placing.names);
                } catch (...) {
                    pending = std::current_exception();
                }
            }
            py::gil_scoped_release release;
            pool.clear();
        }
        if (placing.failure) {
            std::rethrow_exception(placing.failure);
        }
        if (pending) {
            std::rethrow_exception(pending);
        }
    } else {
        texts = textTables(fileTexts, {});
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
