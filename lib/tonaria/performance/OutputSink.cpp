#include "tonaria/performance/OutputSink.h"

#include <ostream>

namespace tonaria {

void OutputSink::flush()
{
    if (used_ == 0) {
        return;
    }
    std::size_t size = used_;
    used_ = 0;
    drain(buffer_.data(), size);
}

void OutputSink::makeRoom(std::size_t n)
{
    flush();
    if (n > buffer_.size()) {
        buffer_.resize(n);
    }
}

void OutputSink::writeThrough(std::string_view text)
{
    flush();
    drain(text.data(), text.size());
}

// A stream has no way to fail the writer, so what is left goes out here.
StreamSink::~StreamSink() { flush(); }

void StreamSink::drain(const char* data, std::size_t size)
{
    stream_.write(data, static_cast<std::streamsize>(size));
}

}  // namespace tonaria
