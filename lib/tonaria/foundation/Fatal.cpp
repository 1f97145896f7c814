/*
 * Ends failures and routes warnings by two settings kept per thread, a throw flag and a sink,
 * which decide whether a message becomes an exception, a call to the sink or a line on a standard
 * stream.
 */
#include "tonaria/foundation/Fatal.h"

#include <cstdlib>
#include <iostream>
#include <utility>

namespace tonaria {

namespace {
thread_local bool throwOnFatal = false;
thread_local WarningSink warningSink;
}  // namespace

void setFatalThrows(bool on) { throwOnFatal = on; }

bool fatalThrows() { return throwOnFatal; }

void fatal(Stream stream, std::string_view message)
{
    fatalFromSystem(0, stream, message);
}

void fatalFromSystem(int systemError, Stream stream, std::string_view message)
{
    if (throwOnFatal) {
        // The text is copied because the exception outlives the view, which may refer to a stream
        // local to the fatal() template.
        throw FatalError(stream, std::string(message), systemError);
    }
    std::cout.flush();
    // An empty message is a failure with nothing worth saying (a reader
    // that went away): the status alone tells it.
    if (!message.empty()) {
        std::ostream& out = (stream == Stream::Output) ? std::cout : std::cerr;
        out.write(message.data(), static_cast<std::streamsize>(message.size()));
        out.put('\n');
        out.flush();
    }
    std::exit(1);
}

WarningSink setWarningSink(WarningSink sink)
{
    // Moved out first, since the next line overwrites the sink the caller gets back.
    WarningSink previous = std::move(warningSink);
    warningSink = std::move(sink);
    return previous;
}

void warn(Stream stream, std::string_view message)
{
    if (warningSink) {
        warningSink(stream, message);
        return;
    }
    std::ostream& out = (stream == Stream::Output) ? std::cout : std::cerr;
    out.write(message.data(), static_cast<std::streamsize>(message.size()));
    out.put('\n');
    if (stream == Stream::Error) {
        out.flush();
    }
}

}  // namespace tonaria
