#include "tonaria/foundation/Fatal.h"

#include <cstdlib>
#include <iostream>

namespace tonaria {

namespace {
thread_local bool throwOnFatal = false;
}

void setFatalThrows(bool on) { throwOnFatal = on; }

bool fatalThrows() { return throwOnFatal; }

void fatal(Stream stream, std::string_view message)
{
    if (throwOnFatal) {
        throw FatalError(stream, std::string(message));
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

}  // namespace tonaria
