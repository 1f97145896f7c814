#ifndef TONARIA_PERFORMANCE_OUTPUTFILE_H
#define TONARIA_PERFORMANCE_OUTPUTFILE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tonaria/performance/OutputSink.h"

namespace tonaria {

// The sink behind every output of the tool and every file the Python
// module writes: standard output, or a named file. A regular file (new or existing) is written under a
// temporary name in its own folder and renamed into place by finish(), so
// a failed run never leaves half a file and never destroys the old one;
// anything else that exists under the name (a device, a pipe) is written
// directly. A symbolic link is written through: the file at the end of its
// chain is replaced, or created when the link dangles, and the link stays.
// A write error is fatal with a message (the temporary file is removed
// first), carrying the errno value of the call that failed; a reader of
// standard output that went away (EPIPE) ends the run with status 1 and no
// message.
class OutputFile : public tonaria::OutputSink {
public:
    // Fatal for an empty name: standard output is never chosen by one.
    static void requireName(std::string_view path);
    // From then on SIGTERM, SIGINT and SIGHUP (unless ignored from the
    // start) remove the temporary file being written before they end the
    // process, so that an interrupted run leaves no hidden file behind.
    static void removeTemporaryOnSignals();

    // Standard output; what names the output in messages ("the listing").
    explicit OutputFile(std::string what);
    // The file at path, opened (and the temporary file made) at once.
    OutputFile(std::string what, const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes everything out and, for a file, puts it in place.
    void finish();

protected:
    void drain(const char* data, std::size_t size) override;

private:
    void openInPlace();
    void removeTemporary();
    [[noreturn]] void fail(int error);

    std::string what_;
    std::string path_;       // empty: standard output
    std::string destination_;  // the file put in place: path_, or the end of its links
    std::string temporary_;    // empty: written in place
    int fd_ = -1;
};

}  // namespace tonaria

#endif
