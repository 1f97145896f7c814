#ifndef TONARIA_TOOL_OUTPUTSINK_H
#define TONARIA_TOOL_OUTPUTSINK_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kernevents {

// Where a writer's bytes go: standard output by default (through std::cout,
// so that whoever redirects the stream sees them), or an open C file that
// the caller owns. A failed write ends the run through fatal, naming what
// was being written and where, instead of an output that silently stops.
class OutputSink {
public:
    OutputSink() = default;
    // destination names the file in messages.
    OutputSink(std::FILE* file, std::string destination);

    // what: "the listing", for "Error: cannot write the listing to ...".
    void write(const char* data, std::size_t size, std::string_view what);
    // Hands everything written to the system; checks it went.
    void flush(std::string_view what);

private:
    void check(bool written, std::string_view what) const;

    std::FILE* file_ = nullptr;  // null: standard output
    std::string destination_ = "standard output";
};

// Collects a writer's text in large chunks, so that the sink sees few, big
// writes. Writers format straight into the space reserve gives.
class OutputBuffer {
public:
    OutputBuffer(OutputSink& sink, std::string what);

    // Room for n characters at the returned position.
    char* reserve(std::size_t n)
    {
        if (used_ + n > buffer_.size()) {
            makeRoom(n);
        }
        return buffer_.data() + used_;
    }

    // The characters up to end, which lies in the room reserved, are output.
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

    // Writes out the rest and flushes the sink.
    void finish();

private:
    static constexpr std::size_t CHUNK = std::size_t(1) << 20;

    void makeRoom(std::size_t n);
    void flush();

    OutputSink& sink_;
    std::string what_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

}  // namespace kernevents

#endif
