#ifndef TONARIA_FOUNDATION_FATAL_H
#define TONARIA_FOUNDATION_FATAL_H

#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tonaria {

// The stream a message belongs to; fixed per message.
enum class Stream { Output, Error };

// Thrown instead of exiting when fatal failures are intercepted (tests, fuzzing).
class FatalError : public std::runtime_error {
public:
    FatalError(Stream stream, std::string message)
        : std::runtime_error(message), stream_(stream), message_(std::move(message)) {}
    Stream stream() const { return stream_; }
    // The message without its end of line.
    const std::string& message() const { return message_; }

private:
    Stream stream_;
    std::string message_;
};

// When on, fatal() throws FatalError and writes nothing; when off (the
// default), it writes the message and ends the process with status 1.
// The mode belongs to the calling thread: each thread of a program that
// reads scores in parallel chooses for itself.
void setFatalThrows(bool on);
bool fatalThrows();

// While one of these lives, failures on this thread throw FatalError
// instead of ending the process. Nestable: each guard restores the mode it
// found when it goes.
//
//     tonaria::ThrowOnFailure guard;
//     try { tonaria::HumdrumScore score("x.krn"); ... }
//     catch (const tonaria::FatalError& e) { report(e.message()); }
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

// Message built from pieces; numbers are written as a default ostream
// writes them, which for doubles is "%g" with 6 significant digits.
template <typename... Pieces>
[[noreturn]] void fatal(Stream stream, const Pieces&... pieces)
{
    std::ostringstream text;
    (text << ... << pieces);
    fatal(stream, std::string_view(text.str()));
}

}  // namespace tonaria

#endif
