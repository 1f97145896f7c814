/*
 * Formatted text gathers in a buffer and goes to standard output or a C file in few large writes,
 * with a failed one ending the run. A writer must call finish last, since destroying the buffer
 * writes nothing.
 */
#include "OutputSink.h"

#include <iostream>
#include <utility>

#include "tonaria/foundation/Fatal.h"

namespace kernevents {

OutputSink::OutputSink(std::FILE* file, std::string destination)
    : file_(file), destination_(std::move(destination))
{
}

void OutputSink::write(const char* data, std::size_t size, std::string_view what)
{
    if (file_ == nullptr) {
        std::cout.write(data, static_cast<std::streamsize>(size));
        check(static_cast<bool>(std::cout), what);
    } else {
        // A short count is a failure even if some bytes went out.
        check(std::fwrite(data, 1, size, file_) == size, what);
    }
}

void OutputSink::flush(std::string_view what)
{
    if (file_ == nullptr) {
        std::cout.flush();
        check(static_cast<bool>(std::cout), what);
    } else {
        check(std::fflush(file_) == 0, what);
    }
}

void OutputSink::check(bool written, std::string_view what) const
{
    if (!written) {
        tonaria::fatal(tonaria::Stream::Error, "Error: cannot write ", what, " to ", destination_);
    }
}

OutputBuffer::OutputBuffer(OutputSink& sink, std::string what)
    : sink_(sink), what_(std::move(what)), buffer_(CHUNK)
{
}

void OutputBuffer::finish()
{
    flush();
    sink_.flush(what_);
}

void OutputBuffer::makeRoom(std::size_t n)
{
    // Emptying first brings used_ to 0, so n alone decides growth: a buffer of 1048576 characters
    // is enlarged for 1048577 and reused for fewer.
    flush();
    if (n > buffer_.size()) {
        buffer_.resize(n);
    }
}

void OutputBuffer::flush()
{
    if (used_ > 0) {
        sink_.write(buffer_.data(), used_, what_);
        used_ = 0;
    }
}

}  // namespace kernevents
