#ifndef TONARIA_FOUNDATION_FATAL_H
#define TONARIA_FOUNDATION_FATAL_H

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tonaria {

// The stream a message belongs to; fixed per message.
enum class Stream { Output, Error };

// Failures and how a program can carry on after them.
//
// Every failure of the library (a file that cannot be read, a line that
// breaks the spine rules, an index out of range, ...) goes through fatal().
// By default it writes its message and ends the process with status 1, as
// the tool relies on. A program that wants to carry on holds a
// ThrowOnFailure guard: while it lives, failures on that thread throw one
// FatalError instead and print nothing.
//
//     tonaria::ThrowOnFailure guard;
//     try {
//         tonaria::HumdrumScore score("x.krn");
//         score.analyzeRhythm("4");
//     } catch (const tonaria::FatalError& e) {
//         report(e.message());
//     }
//
// After a caught failure every object involved can be destroyed, and the
// file objects can be read again (read(fileName) and readString() start
// afresh; read(stream) appends, so use a fresh object for it). The
// process-wide tables stay consistent: an interpretation name registered
// before the failure keeps its number.
//
// The mode is per thread: each thread of a program that reads scores in
// parallel chooses for itself, and a guard affects only its own thread.

// A failure, thrown while failures are caught: the message (without its
// end of line), the stream it would have been written to and, for a call
// of the system that failed (a file that cannot be written), its errno
// value, so that a caller can tell a missing folder from a forbidden one
// without reading the message.
class FatalError : public std::runtime_error {
public:
    FatalError(Stream stream, std::string message, int systemError = 0)
        : std::runtime_error(message), stream_(stream), message_(std::move(message)), systemError_(systemError) {}
    Stream stream() const { return stream_; }
    const std::string& message() const { return message_; }
    // The errno value, or 0 when the system was not the cause.
    int systemError() const { return systemError_; }

private:
    Stream stream_;
    std::string message_;
    int systemError_;
};

// The mode of the calling thread: on, fatal() throws FatalError and writes
// nothing; off (the default), it writes the message and exits. Prefer the
// guard, which restores the mode on every path out of a scope.
void setFatalThrows(bool on);
bool fatalThrows();

// While one of these lives, failures on this thread throw FatalError.
// Nestable: each guard restores the mode it found when it goes.
class ThrowOnFailure {
public:
    ThrowOnFailure() : previous_(fatalThrows()) { setFatalThrows(true); }
    ~ThrowOnFailure() { setFatalThrows(previous_); }
    ThrowOnFailure(const ThrowOnFailure&) = delete;
    ThrowOnFailure& operator=(const ThrowOnFailure&) = delete;

private:
    bool previous_;
};

// The one way the system fails: flush standard output so that nothing
// printed earlier is lost, write the message and an end of line to its
// stream, and exit with status 1 (static destructors run, as on return).
// An empty message writes nothing at all.
[[noreturn]] void fatal(Stream stream, std::string_view message);
// The same for a failure caused by a call of the system, whose errno value
// a caught FatalError carries.
[[noreturn]] void fatalFromSystem(int systemError, Stream stream, std::string_view message);

// Message built from pieces; numbers are written as a default ostream
// writes them, which for doubles is "%g" with 6 significant digits.
template <typename... Pieces>
[[noreturn]] void fatal(Stream stream, const Pieces&... pieces)
{
    std::ostringstream text;
    (text << ... << pieces);
    fatal(stream, std::string_view(text.str()));
}

// Warnings: what the library reports and carries on after (a spine line
// that breaks a rule it can live with, an unknown chord quality). Every
// warning goes through warn(). By default it writes the message and an end
// of line to its stream (standard output or standard error), as the tool's
// listing has them. A program that wants them elsewhere (into a log, as
// Python warnings, to standard error beside a data file on standard
// output) sets a sink for its thread: the sink then gets every warning of
// that thread (the message without its end of line, and the stream it would
// have gone to) and nothing is written.
using WarningSink = std::function<void(Stream stream, std::string_view message)>;

// Sets the calling thread's sink (an empty one: the default writing) and
// returns the one it replaces. Prefer the guard.
WarningSink setWarningSink(WarningSink sink);

// While one of these lives, the thread's warnings go to its sink.
// Nestable: each guard restores the sink it found when it goes.
class WarningsTo {
public:
    explicit WarningsTo(WarningSink sink) : previous_(setWarningSink(std::move(sink))) {}
    ~WarningsTo() { setWarningSink(std::move(previous_)); }
    WarningsTo(const WarningsTo&) = delete;
    WarningsTo& operator=(const WarningsTo&) = delete;

private:
    WarningSink previous_;
};

// The one way the system warns.
void warn(Stream stream, std::string_view message);

// Message built from pieces, as for fatal().
template <typename... Pieces>
void warn(Stream stream, const Pieces&... pieces)
{
    std::ostringstream text;
    (text << ... << pieces);
    warn(stream, std::string_view(text.str()));
}

}  // namespace tonaria

#endif
