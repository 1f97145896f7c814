// The Python module `tonaria`: scores read and analysed by the library,
// with failures raised as tonaria.Error and the interpreter's lock released
// while the library works, so that threads read files in parallel.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/foundation/DynArray.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/humdrum/Expansion.h"
#include "tonaria/humdrum/LineTypes.h"
#include "tonaria/musicxml/MusicXml.h"

#include "tonaria/performance/EventExtraction.h"
#include "tonaria/performance/MidiWriter.h"
#include "tonaria/performance/NoteRows.h"
#include "tonaria/performance/OutputFile.h"
#include "tonaria/performance/Performance.h"

#include "Corpus.h"
#include "Errors.h"
#include "EventsArray.h"
#include "ModuleText.h"
#include "NoteTable.h"

namespace py = pybind11;

namespace {

using tonaria_python::analyse;
using tonaria_python::decoded;
using tonaria_python::layoutOf;
using tonaria_python::NoteBlock;
using tonaria_python::NoteLayout;
using tonaria_python::noteType;

// Each text goes through decoded(), so bytes that are not UTF-8 come out as lone surrogates
// instead of raising.
py::tuple decodedAll(const std::vector<std::string>& texts)
{
    py::tuple result(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        result[i] = decoded(texts[i]);
    }
    return result;
}

// The category of the library's warnings in Python: tonaria.Warning, a
// UserWarning, set when the module is made.
PyObject* warningCategory = nullptr;

// Issues the warnings a call gathered, as Python warnings; a warning that
// the filters make an error raises it.
void issueWarnings(const std::vector<std::string>& warnings)
{
    // Must run with the interpreter's lock held. The first warning that a filter turns into an
    // exception ends the loop, and the ones after it are not issued.
    for (const std::string& message : warnings) {
        if (PyErr_WarnEx(warningCategory, message.c_str(), 1) != 0) {
            throw py::error_already_set();
        }
    }
}

// Runs a call into the library without the interpreter's lock and with
// failures thrown, never ending the process; its warnings are gathered and
// issued as Python warnings once the lock is back, so nothing is written to
// standard output or standard error. FatalError leaves through the
// translator registered in the module as tonaria.Error.
template <typename Call>
auto withLibrary(Call&& call)
{
    // Declared outside the lambda, so that the messages gathered before a failure are still there
    // when the exception has unwound the call.
    std::vector<std::string> warnings;
    auto gathered = [&] {
        // Released first, so taken back last: the sink and the guard are gone and the lock is held
        // again before a result or an exception reaches the code below. The call itself must touch
        // no Python object, and must not use withLibrary() again, which would release a lock it
        // does not hold.
        py::gil_scoped_release release;
        tonaria::ThrowOnFailure guard;
        // The message is a view, so it is copied into the vector rather than kept.
        tonaria::WarningsTo sink(
            [&warnings](tonaria::Stream, std::string_view message) { warnings.emplace_back(message); });
        return call();
    };
    try {
        // A void call has no result to hold while the warnings are issued, hence the two branches.
        if constexpr (std::is_void_v<decltype(gathered())>) {
            gathered();
            issueWarnings(warnings);
        } else {
            auto result = gathered();
            // Issued before the result is returned: when a filter makes a warning an error, the
            // caller gets the exception and the result is dropped.
            issueWarnings(warnings);
            return result;
        }
    } catch (const tonaria::FatalError&) {
        // The failure is what the caller sees; the warnings before it still
        // reach the filters.
        try {
            issueWarnings(warnings);
        } catch (const py::error_already_set&) {
            // An exception made by a warning filter is dropped here, so that it does not hide the
            // library's failure or stay pending in the interpreter.
            PyErr_Clear();
        }
        // Rethrows the object first caught, with its own type, so a FileFailure is still a
        // FileFailure when it reaches the translators.
        throw;
    }
}

// The performance by name: "" as kernevents -e, another name as
// --expand-list.
tonaria::Expansion performance(const tonaria::HumdrumScore& file, const std::string& name)
{
    return name.empty() ? tonaria::expandForPerformance(file) : tonaria::expandByList(file, name);
}

// The names Python code compares Line.kind with, so changing one changes the module's interface. A
// bibliographic line is called "reference" here, while the event made for such text is called
// "bibliographic".
const char* lineKind(int type)
{
    switch (type) {
    case tonaria::LINE_EMPTY: return "empty";
    case tonaria::LINE_GLOBAL_COMMENT: return "global_comment";
    case tonaria::LINE_BIBLIOGRAPHIC: return "reference";
    case tonaria::LINE_DATA: return "data";
    case tonaria::LINE_LOCAL_COMMENT: return "local_comment";
    case tonaria::LINE_MEASURE: return "measure";
    case tonaria::LINE_INTERPRETATION: return "interpretation";
    default: return "unknown";
    }
}

// What a performance is for: the listing's events, the note table (events
// and notes) or the MIDI file (everything).
enum class Want { Events, Notes, Midi };

// A score as Python sees it: the analysed file and, for an expansion,
// where each of its lines came from in the file as read.
class Score {
public:
    // Held by pointer: a copy of a HumdrumScore drops its analysis.
    explicit Score(std::unique_ptr<tonaria::HumdrumScore> file, std::vector<int> origins = {})
        : file_(std::move(file)), origins_(std::move(origins))
    {
    }

    const tonaria::HumdrumScore& file() const { return *file_; }
    int size() const { return file_->getNumLines(); }

    // Python's index rules: negative counts from the end; outside is an
    // IndexError, not the library's failure.
    int checkedIndex(int index) const
    {
        // With 10 lines, -1 becomes 9 and -10 becomes 0, while -11 becomes -1 and is refused, as
        // is 10. Adding the size to a negative int cannot overflow, so the clamped values of
        // indexArgument() are fine here.
        int n = size();
        if (index < 0) {
            index += n;
        }
        if (index < 0 || index >= n) {
            throw py::index_error("line index out of range");
        }
        return index;
    }

    // Takes and gives 0-based indexes. A filled origins_ has one entry for each line of this
    // score, so an index that passed the check is also inside origins_.
    int originalLine(int index) const
    {
        index = checkedIndex(index);
        return origins_.empty() ? index : origins_[static_cast<size_t>(index)];
    }

    // Analyses that fill the score's caches (tied durations) take turns, so
    // that threads sharing one score do not race on them.
    template <typename Call>
    auto analysing(Call&& call)
    {
        return withLibrary([&] {
            // Taken only after the interpreter's lock is released, and given up before that lock
            // is taken back. A thread that waited here with the interpreter's lock held would
            // block the thread that owns the mutex and needs the interpreter to finish.
            std::lock_guard<std::mutex> hold(mutex_);
            return call(*file_);
        });
    }

    // The performance keeps the section labels, so that the library would
    // read it as a file whose sections are defined twice.
    void checkExpandable() const
    {
        // An expansion is recognised by its origins alone: expand() leaves them empty when there
        // was nothing to repeat, so such a score may be expanded again.
        if (!origins_.empty()) {
            throw tonaria::FatalError(tonaria::Stream::Error,
                                      "Error: the score is already an expansion; expand the "
                                      "score it came from");
        }
    }

    // The performance of the score as the request asks, gathering what
    // want needs. It refers to the score, which must outlive it.
    tonaria::Performance perform(tonaria::PerformanceRequest request, Want want)
    {
        // Needs the interpreter's lock on entry, since withLibrary() releases it; code already
        // inside withLibrary() calls performReleased() instead.
        return withLibrary([&] { return performReleased(std::move(request), want); });
    }

    // perform() for a caller that has released the interpreter's lock, so
    // that it can go on working on the result without it.
    tonaria::Performance performReleased(tonaria::PerformanceRequest request, Want want)
    {
        // Refused before any extraction starts; a request without an expansion is accepted for an
        // expanded score too.
        if (request.expansion != tonaria::ExpansionChoice::None) {
            checkExpandable();
        }
        // These three fields follow from want alone and overwrite whatever the request held:
        // Events gives only listingOrder, Notes only notes, Midi both notes and conductor. The
        // request is a copy, so the caller's stays as it was.
        request.notes = want != Want::Events;
        request.conductor = want == Want::Midi;
        request.listingOrder = want == Want::Events;
        std::lock_guard<std::mutex> hold(mutex_);
        return tonaria::perform(*file_, request);
    }

    // The line of the file as read (0-based) of each line of this score
    // (of the score it was expanded from); empty unless an expansion.
    const std::vector<int>& origins() const { return origins_; }

    // Builds an independent score: the new one has its own file, analysis and mutex, and keeps
    // nothing of this one but the line numbers in origins.
    std::unique_ptr<Score> expand(const std::string& name) const
    {
        checkExpandable();
        // Filled by the lambda through a reference while the lock is released; plain integers, so
        // no Python object is involved.
        std::vector<int> origins;
        auto played = withLibrary([&] {
            tonaria::Expansion expansion = performance(*file_, name);
            // Copied because the expansion ends with the lambda. The copy carries no analysis, so
            // it must be analysed before a Score is made of it.
            auto result = std::make_unique<tonaria::HumdrumScore>(expansion.file());
            analyse(*result);
            // A file with nothing to repeat stays the file as read.
            if (expansion.source() != tonaria::ExpansionSource::None) {
                const int n = result->getNumLines();
                origins.reserve(static_cast<size_t>(n));
                for (int i = 0; i < n; i++) {
                    origins.push_back(expansion.originalLine(i));
                }
            }
            return result;
        });
        return std::make_unique<Score>(std::move(played), std::move(origins));
    }

private:
    std::unique_ptr<tonaria::HumdrumScore> file_;
    std::vector<int> origins_;
    // Guards the analyses of file_ that fill its caches. It also makes a Score impossible to copy
    // or move, which is why scores are handed around by unique_ptr.
    std::mutex mutex_;
};

// One line, copied out of the score so that it outlives it.
struct Line {
    // The index within the score, with a negative argument already resolved.
    int index = 0;
    std::string text;
    std::string kind;
    // The fields as raw bytes, decoded only when Python asks for them.
    std::vector<std::string> tokens;
    // Runs parallel to tokens on lines with spines and is empty on the others.
    std::vector<std::string> interpretations;
};

// Copies every part out of the score, so a Line stays valid after the score is gone.
Line makeLine(const Score& score, int index)
{
    // Replaced by the checked value before it is used, so that both the lookup and Line.index see
    // a number from 0 up.
    index = score.checkedIndex(index);
    const tonaria::HumdrumLine& source = score.file()[index];
    Line line;
    line.index = index;
    line.text = source.getLine();
    line.kind = lineKind(source.getType());
    const int fields = source.getFieldCount();
    line.tokens.reserve(static_cast<size_t>(fields));
    for (int f = 0; f < fields; f++) {
        // The view points into the score; emplace_back makes a string of its own from it.
        line.tokens.emplace_back(source.getTokenView(f));
    }
    // Only lines divided into spines have an exclusive interpretation for each field; a global
    // line leaves the list empty.
    if (tonaria::isSpineLineType(source.getType())) {
        for (int f = 0; f < fields; f++) {
            line.interpretations.emplace_back(source.getExInterp(f));
        }
    }
    return line;
}

// The position of one pass over the lines. score is a bare pointer into the object owner refers
// to, so it is valid just as long as owner is held. The fields are set by position in
// Score.__iter__, so their order matters.
struct LineIterator {
    py::object owner;  // keeps the score alive
    const Score* score;
    int next = 0;
};

// Turns the path into bytes while the lock is held, since that works on Python objects, then reads
// and analyses without it.
std::unique_ptr<Score> readPath(py::object path)
{
    std::string name = tonaria_python::pathArgument(path, "read()", "path");
    auto file = withLibrary([&] {
        // Placed inside withLibrary(), so the search for the cause of a failure also runs without
        // the lock. A file that can be read but holds a malformed score has no such cause, and its
        // error goes on unchanged.
        return tonaria_python::readingFile(name, [&] {
            auto result = std::make_unique<tonaria::HumdrumScore>(name.c_str());
            analyse(*result);
            return result;
        });
    });
    return std::make_unique<Score>(std::move(file));
}

// Follows readPath() after the text is prepared: the score is read and analysed in one call, so a
// failure of either raises before a Score exists.
std::unique_ptr<Score> readString(py::object source)
{
    std::string text = tonaria_python::textArgument(source, "read_string()", "text");
    // A file's last line end is followed by an empty line when read from a
    // path; readString drops it. One more end of the same kind gives the
    // text the lines the same text has in a file (a '\n' after a lone CR
    // would join it into one CR LF).
    if (text.empty()) {
        // Tested first because back() needs at least one character.
        text.push_back('\n');
    } else if (text.back() == '\n' || text.back() == '\r') {
        // "a\n" becomes "a\n\n", "a\r" becomes "a\r\r" and "a\r\n" becomes "a\r\n\n"; a text
        // without a line end is passed as it is.
        text.push_back(text.back());
    }
    auto file = withLibrary([&] {
        auto result = std::make_unique<tonaria::HumdrumScore>();
        result->readString(text);
        analyse(*result);
        return result;
    });
    return std::make_unique<Score>(std::move(file));
}

py::str scoreText(const Score& score)
{
    std::string text;
    const tonaria::HumdrumScore& file = score.file();
    const int n = file.getNumLines();
    for (int i = 0; i < n; i++) {
        // The newline goes between lines and not after the last, so the lines "a" and "b" give
        // "a\nb". A file that ended in a newline has an empty last line, which brings that newline
        // back.
        if (i > 0) {
            text.push_back('\n');
        }
        text += file.getLine(i);
    }
    return decoded(text);
}

// The request of one performance from the keyword arguments; tempo as the
// tool's -t takes it (a negative tempo counts as positive, silently here);
// expand None plays the file as written, "" as kernevents -e, another name
// as --expand-list; perform as the tool's --perform (absent: off). function
// names the caller in a TypeError.
tonaria::PerformanceRequest requestFrom(const char* function, py::handle tempo, py::handle pitchClass,
                                        py::handle dynamics, py::handle expand, py::handle perform = py::handle())
{
    tonaria::PerformanceRequest request;
    // None leaves the tempo the request was constructed with.
    if (!tempo.is_none()) {
        double value = tonaria_python::numberArgument(tempo, function, "tempo");
        {
            // This library call is made with the interpreter's lock held and outside
            // withLibrary(), so it needs its own guard to have a failure thrown.
            tonaria::ThrowOnFailure guard;
            // Checked with its sign, along with the text Python gives for the value; only then is
            // the sign dropped, so -90 is played as 90.
            tonaria::checkDefaultTempo(value, py::str(tempo).cast<std::string>());
        }
        request.defaultTempo = std::abs(value);
    }
    request.pitchClass = tonaria_python::flagArgument(pitchClass, function, "pitch_class");
    request.dynamics = tonaria_python::flagArgument(dynamics, function, "dynamics");
    // None leaves the request without an expansion, while "" is a request for the default one, so
    // the two must be told apart before the text is looked at.
    if (!expand.is_none()) {
        request.expansionList = tonaria_python::textArgument(expand, function, "expand");
        request.expansion =
            request.expansionList.empty() ? tonaria::ExpansionChoice::Default : tonaria::ExpansionChoice::Named;
    }
    // The default argument is a null handle, which tests false, so a caller without a perform
    // option never reaches flagArgument(). read_corpus() is such a caller.
    const bool performed = perform && tonaria_python::flagArgument(perform, function, "perform");
    // Applied last, to a request whose other fields are already set.
    return performed ? tonaria::performedAsMusician(request) : request;
}

// The score's note table: extraction and rows without the interpreter's
// lock, only the Python objects with it.
py::array notesOf(Score& score, const tonaria::PerformanceRequest& request)
{
    // The type and its layout are read from Python objects, so they must be at hand before the
    // lock is released; the rows then need only the plain numbers in layout.
    py::dtype type = noteType();
    const NoteLayout layout = layoutOf(type);
    NoteBlock block = withLibrary([&] {
        // The performance refers to the score and ends inside the lambda. The block copies its
        // texts, so nothing in it points back to either.
        const tonaria::Performance performance = score.performReleased(request, Want::Notes);
        return tonaria_python::noteBlock(performance, &score.origins(), layout);
    });
    // Back under the lock: creates the strings and puts them where the records held indexes.
    return tonaria_python::noteArray(block, type, layout);
}

// The listing's events laid out as events_array() gives them, without the
// interpreter's lock.
tonaria_python::EventBlock eventsOf(Score& score, const tonaria::PerformanceRequest& request)
{
    // The performance is a temporary that lasts until eventBlock() returns; the block owns copies
    // of the texts it needs.
    return withLibrary(
        [&] { return tonaria_python::eventBlock(score.performReleased(request, Want::Events)); });
}

// A record of a named tuple type, made as the type's own constructor makes
// it (tuple.__new__ of the type) but without running Python code: a score
// has many events.
py::object record(py::handle type, const py::tuple& values)
{
    // tuple.__new__ takes a single iterable, so the values are wrapped in a tuple of one. Nothing
    // checks their number or order against the field names: they must agree with eventTypes in the
    // module's setup.
    py::tuple arguments = py::make_tuple(values);
    PyObject* made =
        PyTuple_Type.tp_new(reinterpret_cast<PyTypeObject*>(type.ptr()), arguments.ptr(), nullptr);
    if (made == nullptr) {
        throw py::error_already_set();
    }
    // tp_new returned a new reference, which is taken over and not counted again.
    return py::reinterpret_steal<py::object>(made);
}

// The listing's events as records of the module's event types.
py::list eventList(const tonaria::Performance& performance, py::module_ module)
{
    // The types made in the module's setup, keyed by the names eventKindName() gives.
    py::dict types = module.attr("_event_types");
    // The type and kind of the last kind seen: events come in runs of notes.
    const char* lastKind = nullptr;
    py::object type;
    py::str name;
    py::str empty("");
    // Created at full length with empty slots, so the loop must fill one slot for each event.
    py::list result(static_cast<size_t>(performance.events().getSize()));
    size_t i = 0;
    for (const tonaria::EventRecord& event : performance.events()) {
        const char* kind = tonaria::eventKindName(event.kind);
        // Compares addresses, not characters. Two addresses for one name would only cost another
        // lookup, not give a wrong type.
        if (kind != lastKind) {
            lastKind = kind;
            name = py::str(kind);
            type = types[name];
        }
        // A lambda, so that only the kinds with a text pay for decoding. A null text becomes "",
        // as it does in events_array().
        auto text = [&] { return event.text != nullptr ? py::object(decoded(event.text)) : py::object(empty); };
        py::tuple values;
        switch (event.kind) {
        case tonaria::EVENT_MEASURE:
            // A negative number marks a measure without one and becomes None here, where
            // events_array() keeps an integer column and so gives -1.
            values = py::make_tuple(name, event.time,
                                    event.value >= 0 ? py::object(py::int_(event.value)) : py::object(py::none()));
            break;
        case tonaria::EVENT_NOTE_ON:
        case tonaria::EVENT_NOTE_OFF:
            // The key and velocity are cast to integers, so that Python shows 60 and not 60.0.
            values = py::make_tuple(name, event.time, event.value, static_cast<long long>(event.data1),
                                    static_cast<long long>(event.data2));
            break;
        case tonaria::EVENT_TEMPO:
            values = py::make_tuple(name, event.time, event.data2);
            break;
        case tonaria::EVENT_KEY_SIGNATURE:
            values = py::make_tuple(name, event.time, event.value);
            break;
        case tonaria::EVENT_INSTRUMENT:
            // An instrument's track is in data1, whereas notes and the pedal have theirs in value.
            values = py::make_tuple(name, event.time, static_cast<long long>(event.data1), text());
            break;
        case tonaria::EVENT_PEDAL:
            // The down state comes before the track, in the field order of the Pedal type.
            values = py::make_tuple(name, event.time, event.data1 != 0.0, event.value);
            break;
        default:
            // Comments and bibliographic records, which have a text and no numbers.
            values = py::make_tuple(name, event.time, text());
            break;
        }
        result[i++] = record(type, values);
    }
    return result;
}

// Writes the bytes to path as the tool writes its output files (whole or
// nothing, links written through); a failure raises tonaria.Error, one the
// system gave a reason for the OSError of that reason.
void writeWhole(const std::string& path, const std::string& bytes, const char* what = "the MIDI file")
{
    withLibrary([&] {
        // Inside withLibrary(), so that failures are thrown and can be caught; one with a system
        // error number is turned into a FileFailure carrying the path.
        tonaria_python::writingFile(path, [&] {
            tonaria::OutputFile out(what, path);
            out.write(bytes);
            // Reached only when every byte was written: a failure in write() leaves the scope
            // before it.
            out.finish();
        });
    });
}

// The score's MIDI file, as kernevents --format midi writes it.
std::string midiOf(const char* function, Score& score, py::object tempo, py::object expand, py::object dynamics,
                   py::object perform)
{
    // Pitch classes are switched off, because a MIDI file needs the full keys.
    tonaria::PerformanceRequest request =
        requestFrom(function, tempo, py::bool_(false), dynamics, expand, perform);
    // Extraction and encoding both run without the lock, and only the finished bytes leave the
    // lambda.
    return withLibrary([&] { return tonaria::midiBytes(score.performReleased(request, Want::Midi)); });
}

// The score's MusicXML document (or its .mxl container), as kernevents
// --format musicxml (mxl) writes it.
std::string musicXmlOf(const char* function, Score& score, py::object expand, tonaria::MusicXmlPackage package)
{
    // Only the expansion can be chosen here; tempo, pitch classes and dynamics are passed at their
    // off values.
    const tonaria::PerformanceRequest request =
        requestFrom(function, py::none(), py::bool_(false), py::bool_(false), expand);
    if (request.expansion != tonaria::ExpansionChoice::None) {
        // The other exports get this check from performReleased(), which is not used on this path,
        // so it has to be made here.
        withLibrary([&] { score.checkExpandable(); });
    }
    // Holds the score's mutex for the whole writing, so the other analysing calls on the same
    // score wait until the document is done.
    return score.analysing([&](tonaria::HumdrumScore& file) {
        // Collects the document in memory, so a failure halfway gives an exception and no partial
        // text.
        tonaria::StringSink sink;
        tonaria::writeMusicXml(file, request, sink, package);
        return sink.take();
    });
}

// Compares the last four characters without regard to ASCII case and without the locale:
// "Song.MXL" is compressed, and so is a file named just ".mxl", while a shorter name cannot match.
bool endsWithMxl(const std::string& path)
{
    if (path.size() < 4) {
        return false;
    }
    std::string end = path.substr(path.size() - 4);
    for (char& c : end) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return end == ".mxl";
}

}  // namespace

// The order of the steps counts. The exception types come before what is built on them, the
// translator for file errors after the general one, and __all__ last, because it lists the names
// the module holds at that moment.
PYBIND11_MODULE(tonaria, m)
{
    m.doc() =
        "Humdrum **kern scores read and analysed by the tonaria library.\n\n"
        "tonaria.read(path) and tonaria.read_string(text) give a Score; every\n"
        "failure of the library raises tonaria.Error with its message.";
    m.attr("__version__") = TONARIA_VERSION;

    // The global keeps this reference for as long as the process runs, so issueWarnings() can use
    // the pointer without counting.
    warningCategory = PyErr_NewExceptionWithDoc(
        "tonaria.Warning",
        "A warning of the library: a score it reads and analyses but that breaks a\n"
        "rule it can live with. A UserWarning, so the warnings module's filters\n"
        "apply (warnings.catch_warnings records it, \"error\" raises it).",
        PyExc_UserWarning, nullptr);
    if (warningCategory == nullptr) {
        throw py::error_already_set();
    }
    // A handle does not own its object, so the module's attribute takes a second reference and the
    // global's stays untouched.
    m.attr("Warning") = py::handle(warningCategory);

    // Static, because the translator below uses it long after this function has returned, and a
    // lambda without captures can reach only static objects. Being a ValueError, it is also caught
    // by code that knows nothing of tonaria.
    static py::exception<tonaria::FatalError> error(m, "Error", PyExc_ValueError);
    error.doc() =
        "A score the library cannot read or analyse, a file that cannot be read\n"
        "or written, or an unknown expansion list. The message is the\n"
        "library's, with the line number where it has one.";
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) {
                // Rethrown to find its type. What is not a FatalError leaves the translator again,
                // and pybind11 offers it to the next one.
                std::rethrow_exception(failure);
            }
        } catch (const tonaria::FatalError& e) {
            // Decoded with surrogates, since a message may quote bytes of a score that are not
            // UTF-8 and must not fail while an error is being reported.
            PyErr_SetObject(error.ptr(), decoded(e.message()).ptr());
        }
    });
    // Registered after, so tried before, the translator above.
    tonaria_python::registerFileErrors(m, error);
    tonaria_python::registerCorpus(m);
    // Indexed by the library's kind number; events_frame() uses the same list as its categories.
    m.attr("EVENT_KINDS") = tonaria_python::eventKinds();

    // The estimated key: a named tuple, so that it unpacks and compares.
    py::object namedtuple = py::module_::import("collections").attr("namedtuple");
    py::object keyType = namedtuple("Key", py::make_tuple("number", "name", "r", "correlations"));
    // pickle finds a class by its module and name, so this must be the module the type is set on.
    keyType.attr("__module__") = "tonaria";
    keyType.attr("__doc__") =
        "The estimated key: number 0-11 for the major keys on C..B and 12-23\n"
        "for the minor keys, its name (\"E- major\", \"c# minor\"), r the\n"
        "correlation of the winning key, and the 24 correlations by number.";
    m.attr("Key") = keyType;

    // One record type per event kind, each starting with kind and time_s
    // (seconds from the start), so that records of any kind read alike.
    struct EventType {
        // Must be spelled as eventKindName() spells it, because eventList() looks the type up by
        // that name.
        const char* kind;
        const char* typeName;
        // The fields after kind and time_s, in the order eventList() gives their values.
        std::vector<const char*> values;
    };
    // A new event kind needs an entry here as well as its case in eventList(); without the entry,
    // the lookup by kind fails.
    const EventType eventTypes[] = {
        {"measure", "Measure", {"number"}},
        {"note_on", "NoteOn", {"track", "key", "velocity"}},
        {"note_off", "NoteOff", {"track", "key", "velocity"}},
        {"tempo", "Tempo", {"quarters_per_minute"}},
        {"keysig", "KeySignature", {"accidentals"}},
        {"instrument", "Instrument", {"track", "text"}},
        {"comment", "Comment", {"text"}},
        {"bibliographic", "Bibliographic", {"text"}},
        {"pedal", "Pedal", {"down", "track"}},
    };
    py::dict byKind;
    for (const EventType& e : eventTypes) {
        py::list names;
        names.append("kind");
        names.append("time_s");
        for (const char* v : e.values) {
            names.append(v);
        }
        py::object type = namedtuple(e.typeName, names);
        type.attr("__module__") = "tonaria";
        m.attr(e.typeName) = type;
        byKind[e.kind] = type;
    }
    // Kept on the module for eventList(); the leading underscore keeps it out of __all__.
    m.attr("_event_types") = byKind;

    // text, tokens and interpretations are properties that decode at each access, so a Line costs
    // no Python strings until they are read. kind holds plain ASCII names and needs no such care.
    py::class_<Line>(m, "Line", "One line of a score, copied out of it.")
        .def_readonly("index", &Line::index, "Index of the line in its score, from 0.")
        .def_property_readonly(
            "text", [](const Line& line) { return decoded(line.text); },
            "The line's text, fields joined by tabs.")
        .def_readonly("kind", &Line::kind,
                      "One of \"data\", \"measure\", \"interpretation\", \"local_comment\",\n"
                      "\"global_comment\", \"reference\", \"empty\".")
        .def_property_readonly(
            "tokens", [](const Line& line) { return decodedAll(line.tokens); },
            "The fields of the line (a global line has one: its text).")
        .def_property_readonly(
            "interpretations",
            [](const Line& line) { return decodedAll(line.interpretations); },
            "The exclusive interpretation of each field (\"**kern\", ...); empty\n"
            "for a global line.")
        .def("__repr__", [](const Line& line) {
            return "<tonaria.Line " + std::to_string(line.index) + " " + line.kind + ">";
        });

    py::class_<LineIterator>(m, "_LineIterator")
        .def("__iter__", [](LineIterator& it) -> LineIterator& { return it; })
        .def("__next__", [](LineIterator& it) {
            // next is not advanced once the end is reached, so an iterator that has finished stops
            // again on each later call.
            if (it.next >= it.score->size()) {
                throw py::stop_iteration();
            }
            return makeLine(*it.score, it.next++);
        });

    // No constructor is bound: Python gets its scores from functions such as read(), read_string()
    // and the expand() method. The methods take their arguments as plain objects, so that a wrong
    // type is reported by the checks in Errors.h, which name the function and the argument.
    py::class_<Score>(m, "Score",
                      "A score read and analysed (rhythm in quarter notes). A sequence of\n"
                      "its lines; str() gives the file's text.")
        .def("__len__", &Score::size, "The number of lines.")
        .def(
            "line",
            [](const Score& score, py::handle index) {
                // A huge index such as 10**20 is first brought to the largest int, then refused by
                // checkedIndex(), so it raises IndexError like any other index outside the score.
                return makeLine(score, tonaria_python::indexArgument(index, "Score.line()", "index"));
            },
            py::arg("index"),
            "Line `index` (from 0; negative counts from the end). IndexError\n"
            "outside the score.")
        .def(
            "__getitem__",
            [](const Score& score, py::handle index) {
                // Differs from line() only in the function a TypeError names.
                return makeLine(score, tonaria_python::indexArgument(index, "Score.__getitem__()", "index"));
            },
            py::arg("index"), "The same as line(index).")
        .def(
            "__iter__",
            [](py::object self) {
                // self is taken as a Python object so that the iterator can hold a reference to
                // it; the pointer beside it stays valid through that reference.
                return LineIterator{self, &self.cast<const Score&>(), 0};
            },
            "The lines in order.")
        .def("__str__", &scoreText, "The file's text: the lines joined by newlines.")
        .def("__repr__",
             [](const Score& score) {
                 return "<tonaria.Score " + std::to_string(score.size()) + " lines>";
             })
        .def(
            "key",
            [](Score& score) {
                // Declared outside the lambda: filled there without the interpreter's lock and
                // read below with it.
                tonaria::DynArray<double> correlations;
                int number = score.analysing([&](tonaria::HumdrumScore& file) {
                    // The key analysis takes the whole file; a file without
                    // lines has no notes, which the analysis calls 0.
                    if (file.getNumLines() == 0) {
                        // The loop below reads 24 values in either case, so a score without lines
                        // must supply them too.
                        correlations.setSize(24);
                        for (double& c : correlations) {
                            c = 0.0;
                        }
                        return 0;
                    }
                    return file.analyzeKey(correlations, 0, 0, 1);
                });
                // One value for each of the 12 major and 12 minor keys.
                py::tuple all(24);
                for (int k = 0; k < 24; k++) {
                    all[static_cast<size_t>(k)] = py::float_(correlations[k]);
                }
                py::object keyType = py::module_::import("tonaria").attr("Key");
                // number is also the position of the winning correlation. A minor is 12 + 9 = 21,
                // so r is then correlations[21].
                return keyType(number, tonaria::HumdrumScore::keyName(number), correlations[number], all);
            },
            "The estimated key of the whole score (duration-weighted profile\n"
            "correlation) as a tonaria.Key(number, name, r, correlations).")
        .def(
            "expand",
            [](const Score& score, py::object name) {
                // The default name "" asks for the default expansion, unlike the expand argument
                // of notes(), whose default None plays the score as read.
                return score.expand(tonaria_python::textArgument(name, "Score.expand()", "name"));
            },
            py::arg("name") = "",
             "The performance as a new Score. name \"\" plays the default\n"
             "expansion list when the file has any list, else its repeat signs\n"
             "(as kernevents -e); another name plays that list (as --expand-list).\n"
             "A file with nothing to repeat comes back as written. An unknown list,\n"
             "a list that cannot be played, or a score that is already an\n"
             "expansion raises tonaria.Error.")
        .def(
            "expansion_names",
            [](const Score& score) {
                // Gathered without the lock as C++ strings and made into Python text only
                // afterwards.
                auto names =
                    withLibrary([&] { return tonaria::expansionNames(score.file()); });
                return py::list(decodedAll(names));
            },
            "The names of the file's expansion lists in file order; the default\n"
            "list is \"\".")
        .def(
            "original_line",
            [](const Score& score, py::handle index) {
                // A negative index counts from the end of this score, not of the file it came
                // from.
                return score.originalLine(tonaria_python::indexArgument(index, "Score.original_line()", "index"));
            },
            py::arg("index"),
             "The index, in the file as read, of line `index` of this score: the\n"
             "index itself unless the score is an expansion.")
        .def(
            "notes",
            [](Score& score, py::object tempo, py::object pitchClass, py::object expand, py::object dynamics,
               py::object perform) {
                // The arguments are checked before notesOf() starts, so a wrong type is reported
                // without any extraction.
                return notesOf(score, requestFrom("Score.notes()", tempo, pitchClass, dynamics, expand, perform));
            },
            py::arg("tempo") = py::none(), py::arg("pitch_class") = false,
            py::arg("expand") = py::none(), py::arg("dynamics") = false, py::arg("perform") = false,
            "The note table as a numpy structured array: one record per sounding\n"
            "note in the listing's order, with the columns and values of\n"
            "kernevents --format csv: onset_s, offset_s (f8, seconds), onset_q,\n"
            "duration_q (f8, quarter notes), measure (i4: the last numbered\n"
            "barline before the note's line in the file as read, -1 before the\n"
            "first, where the CSV cell is empty), pass (i4: 1 the first time\n"
            "the line is played, 2 on a repeat, ...), beat (f8), track,\n"
            "spine (str), line (1-based, in the file as read), field, subtoken,\n"
            "key (MIDI key, or pitch class with pitch_class), pitch (\"C4\"), kern\n"
            "(str) and velocity.\n\n"
            "tempo: quarter notes per minute until the first *MM (as -t; 60).\n"
            "pitch_class: keys as pitch classes 0-11 (as -c).\n"
            "expand: None for the score as read, \"\" for its performance (as -e),\n"
            "a name for that expansion list (as --expand-list).\n"
            "dynamics: velocities from **dynam spines (as --dynamics).\n"
            "perform: as a musician plays it (as --perform: word tempos, fermatas,\n"
            "articulations, rolled chords, pedal, with expand=\"\" and dynamics).\n"
            "A zero or non-finite tempo, or a failing expansion, raises tonaria.Error.")
        .def(
            "notes_frame",
            [](Score& score, py::object tempo, py::object pitchClass, py::object expand, py::object dynamics,
               py::object perform) {
                const char* function = "Score.notes_frame()";
                // The arguments are checked first, so a wrong one is a TypeError even without
                // pandas; the import comes next, so a missing pandas is reported before the notes
                // are extracted.
                tonaria::PerformanceRequest request =
                    requestFrom(function, tempo, pitchClass, dynamics, expand, perform);
                py::module_ pandas =
                    tonaria_python::pandasFor(function, "Score.notes() gives the same table as a numpy array");
                // pandas makes one column of each field of a structured array.
                return pandas.attr("DataFrame")(notesOf(score, request));
            },
            py::arg("tempo") = py::none(), py::arg("pitch_class") = false,
            py::arg("expand") = py::none(), py::arg("dynamics") = false, py::arg("perform") = false,
            "notes() as a pandas DataFrame, one column per field; ImportError\n"
            "when pandas is not installed.")
        .def(
            "events",
            [](Score& score, py::object tempo, py::object pitchClass, py::object expand, py::object dynamics,
               py::object perform) {
                // The performance refers to the score, which the caller's argument keeps alive
                // until the list is made.
                const tonaria::Performance performance = score.perform(
                    requestFrom("Score.events()", tempo, pitchClass, dynamics, expand, perform), Want::Events);
                // Runs with the lock held throughout, because each event becomes a Python object;
                // events_array() avoids that for large scores.
                return eventList(performance, py::module_::import("tonaria"));
            },
            py::arg("tempo") = py::none(), py::arg("pitch_class") = false,
            py::arg("expand") = py::none(), py::arg("dynamics") = false, py::arg("perform") = false,
            "The listing's events in its order, as named tuples that start with\n"
            "kind and time_s (seconds from the start, not from the previous\n"
            "event; the exact times of notes(), not the listing's clock):\n"
            "Measure(number, None when unnumbered), NoteOn and\n"
            "NoteOff(track, key, velocity), Tempo(quarters_per_minute),\n"
            "KeySignature(accidentals: sharps up, flats down), Instrument(track,\n"
            "text), Comment(text), Bibliographic(text), Pedal(down, track) under\n"
            "perform. The arguments are those\n"
            "of notes().")
        .def(
            "events_array",
            [](Score& score, py::object tempo, py::object pitchClass, py::object expand, py::object dynamics,
               py::object perform) {
                // The inner call works without the lock and gives a plain block; the outer one has
                // the lock back and makes the array.
                return tonaria_python::eventArray(eventsOf(
                    score, requestFrom("Score.events_array()", tempo, pitchClass, dynamics, expand, perform)));
            },
            py::arg("tempo") = py::none(), py::arg("pitch_class") = false,
            py::arg("expand") = py::none(), py::arg("dynamics") = false, py::arg("perform") = false,
            "events() as one numpy structured array, made without the\n"
            "interpreter's lock but for the texts: kind (U13: \"note_on\", ...),\n"
            "time_s (f8, from the start), then the values of every kind, each\n"
            "where its kinds have it: track (i4; notes, instrument, pedal), key\n"
            "and velocity (i4; notes), number (i4; measure), quarters_per_minute\n"
            "(f8; tempo), accidentals (i4; keysig), text (str; instrument,\n"
            "comment, bibliographic), down (bool; pedal, under perform).\n"
            "Elsewhere the integers are -1 (accidentals 0: -1 is one flat), the\n"
            "tempo NaN, the text \"\" and down False; an unnumbered measure has\n"
            "number -1. The arguments are those of notes().")
        .def(
            "events_frame",
            [](Score& score, py::object tempo, py::object pitchClass, py::object expand, py::object dynamics,
               py::object perform) {
                const char* function = "Score.events_frame()";
                tonaria::PerformanceRequest request =
                    requestFrom(function, tempo, pitchClass, dynamics, expand, perform);
                // Called for its ImportError alone, before the events are extracted. eventFrame()
                // asks for pandas again and gets the module already loaded.
                tonaria_python::pandasFor(function, "Score.events_array() gives the same table as a numpy array");
                return tonaria_python::eventFrame(eventsOf(score, request), function);
            },
            py::arg("tempo") = py::none(), py::arg("pitch_class") = false,
            py::arg("expand") = py::none(), py::arg("dynamics") = false, py::arg("perform") = false,
            "events_array() as a pandas DataFrame, kind as a categorical of the\n"
            "kinds in tonaria.EVENT_KINDS; ImportError when pandas is not\n"
            "installed.")
        .def(
            "write_midi",
            [](Score& score, py::object path, py::object tempo, py::object expand, py::object dynamics,
               py::object perform) {
                // The path is checked first, then the whole file is made in memory, and only then
                // is the output opened, so a score that fails leaves a file already at path
                // untouched.
                std::string name = tonaria_python::pathArgument(path, "Score.write_midi()", "path");
                std::string bytes = midiOf("Score.write_midi()", score, tempo, expand, dynamics, perform);
                writeWhole(name, bytes);
            },
            py::arg("path"), py::arg("tempo") = py::none(), py::arg("expand") = py::none(),
            py::arg("dynamics") = false, py::arg("perform") = false,
            "Writes the Standard MIDI File of the score to path, as\n"
            "kernevents --format midi -o path does (the arguments are those of\n"
            "notes(), without pitch_class): the file appears whole or not at all.\n"
            "A file that cannot be written raises the OSError of its cause, each\n"
            "also a tonaria.FileError and so a tonaria.Error:\n"
            "tonaria.FileNotFoundError (a missing folder), tonaria.PermissionError,\n"
            "tonaria.IsADirectoryError, tonaria.NotADirectoryError.")
        .def(
            "midi_bytes",
            [](Score& score, py::object tempo, py::object expand, py::object dynamics, py::object perform) {
                // Bytes and not str: MIDI data is binary and must not be decoded.
                return py::bytes(midiOf("Score.midi_bytes()", score, tempo, expand, dynamics, perform));
            },
            py::arg("tempo") = py::none(), py::arg("expand") = py::none(), py::arg("dynamics") = false,
            py::arg("perform") = false,
            "The Standard MIDI File of the score as bytes: format 1, 960 ticks per\n"
            "quarter note, a conductor track and one track per **kern spine (see\n"
            "kernevents(1)). The arguments are those of write_midi().")
        .def(
            "musicxml",
            [](Score& score, py::object expand) {
                // Decodes as strict UTF-8, without the surrogates decoded() allows, so the
                // document has to be valid UTF-8.
                return py::str(musicXmlOf("Score.musicxml()", score, expand, tonaria::MusicXmlPackage::Plain));
            },
            py::arg("expand") = py::none(),
            "The score as a MusicXML 4.0 partwise document, a str, as kernevents\n"
            "--format musicxml writes it: parts, staves, measures, notes and their\n"
            "notations, dynamics, tempos and lyrics. expand as in notes(): the\n"
            "performance with its repeats played, as plain measures.")
        .def(
            "write_musicxml",
            [](Score& score, py::object path, py::object expand) {
                std::string name = tonaria_python::pathArgument(path, "Score.write_musicxml()", "path");
                // Decided from the name before the document is made, because the container is
                // built together with it.
                const bool compressed = endsWithMxl(name);
                std::string bytes = musicXmlOf("Score.write_musicxml()", score, expand,
                                               compressed ? tonaria::MusicXmlPackage::Compressed
                                                          : tonaria::MusicXmlPackage::Plain);
                writeWhole(name, bytes, "the MusicXML document");
            },
            py::arg("path"), py::arg("expand") = py::none(),
            "Writes musicxml() to path, or its compressed container when path ends\n"
            "in .mxl, as kernevents -o path does: the file appears whole or not at\n"
            "all. A file that cannot be written raises what write_midi() raises.");

    m.def("read", &readPath, py::arg("path"),
          "Reads and analyses the **kern file at path (str, bytes or\n"
          "os.PathLike). A file that cannot be read raises the OSError of its\n"
          "cause, each also a tonaria.FileError and so a tonaria.Error:\n"
          "tonaria.FileNotFoundError, tonaria.PermissionError,\n"
          "tonaria.IsADirectoryError, tonaria.NotADirectoryError (a file named as\n"
          "a folder of the path). A malformed score raises tonaria.Error.");
    m.def("read_string", &readString, py::arg("text"),
          "Reads and analyses a score from its text (str, or bytes as in a\n"
          "file); the lines are those the same text has in a file. A malformed\n"
          "score raises tonaria.Error.");

    m.def(
        "read_corpus",
        [](py::object paths, py::object threads, py::object progress, py::object tempo, py::object pitchClass,
           py::object expand, py::object dynamics) {
            const char* function = "read_corpus()";
            // No perform argument is passed, so requestFrom() gets its null handle and leaves
            // performing off.
            tonaria::PerformanceRequest request = requestFrom(function, tempo, pitchClass, dynamics, expand);
            // None for threads stays an empty optional, which leaves the number to readCorpus().
            // progress goes on as the Python object it is.
            return tonaria_python::readCorpus(paths, tonaria_python::countArgument(threads, function, "threads"),
                                              progress, request);
        },
        py::arg("paths"), py::arg("threads") = py::none(), py::kw_only(), py::arg("progress") = py::none(),
        py::arg("tempo") = py::none(), py::arg("pitch_class") = false, py::arg("expand") = py::none(),
        py::arg("dynamics") = false,
        "Reads many files and gives their note tables as one: a\n"
        "tonaria.Corpus(notes, texts, failures). Files are read and their\n"
        "notes extracted on native threads, without the interpreter's lock.\n\n"
        "paths: a folder, searched recursively for *.krn files (in sorted\n"
        "order), or one file, or an iterable of files (str, bytes or\n"
        "os.PathLike), read in that order.\n"
        "threads: how many threads read (None: one per core).\n"
        "progress: None, or a callable called as progress(done, total) on the\n"
        "calling thread with the lock held, now and then as files finish and\n"
        "last with done == total; an exception it raises (or an interrupt)\n"
        "stops the reading and propagates.\n"
        "tempo, pitch_class, expand, dynamics: those of Score.notes().\n\n"
        "notes holds every note table in file order after a leading file\n"
        "column, the text columns (file, spine, pitch, kern) as i4 codes into\n"
        "texts[column], a numpy array of that column's distinct texts: no\n"
        "Python object per note. A file that cannot be read or played is left\n"
        "out and listed in failures as (file, message), and the others go on.");
    m.def(
        "corpus_frame", &tonaria_python::corpusFrame, py::arg("corpus"),
        "A Corpus of read_corpus() as a pandas DataFrame: the columns of its\n"
        "notes, the text columns as categoricals of its texts. Given an\n"
        "iterable of Corpus (the parts of one corpus read apart), one frame of\n"
        "them all in order, the categories united. ImportError when pandas is\n"
        "not installed.");

    // `from tonaria import *` leaves out the names of Python's own
    // exceptions, so that it does not hide the builtins (a builtin
    // FileNotFoundError from open() is no tonaria.FileNotFoundError).
    py::module_ builtins = py::module_::import("builtins");
    // Collected in a list of its own and set only after the loop, because adding __all__ to the
    // module's dictionary while its keys are being walked would break the iteration.
    py::list exported;
    for (py::handle name : m.attr("__dict__").attr("keys")()) {
        std::string text = name.cast<std::string>();
        // Error is exported, since Python has no builtin of that name. Warning and
        // FileNotFoundError are left out as builtins, _event_types and __version__ for their
        // underscore; they are all still reached as attributes of the module.
        if (!text.empty() && text[0] != '_' && !py::hasattr(builtins, text.c_str())) {
            exported.append(name);
        }
    }
    exported.attr("sort")();
    m.attr("__all__") = exported;
}
