#ifndef TONARIA_PERFORMANCE_OUTPUTSINK_H
#define TONARIA_PERFORMANCE_OUTPUTSINK_H

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tonaria {

// Where the writers of a performance put their text or bytes: a buffer
// they format into directly, handed to the destination in large pieces.
// A destination derives from it and says what drain does with a piece
// (append it to a string, write it to a stream or a file descriptor). The
// writers call flush() once they are done; what drain does on an error is
// the destination's to decide (fail, throw, remember).
class OutputSink {
public:
    virtual ~OutputSink() = default;
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // Room for n characters at the returned position, valid until the
    // next call; commit(end) keeps what was written up to end.
    char* reserve(std::size_t n)
    {
        if (used_ + n > buffer_.size()) {
            makeRoom(n);
        }
        return buffer_.data() + used_;
    }
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

    void write(std::string_view text)
    {
        if (text.size() > buffer_.size()) {
            // A whole document at once (a MIDI file) goes out as it is,
            // rather than through a buffer grown to hold a copy of it.
            writeThrough(text);
            return;
        }
        char* out = reserve(text.size());
        text.copy(out, text.size());
        commit(out + text.size());
    }
    void put(char c)
    {
        char* out = reserve(1);
        *out = c;
        commit(out + 1);
    }

    // Hands everything written so far to the destination.
    void flush();

protected:
    // The destination gets pieces of about capacity characters.
    explicit OutputSink(std::size_t capacity = std::size_t(1) << 16) : buffer_(capacity) {}

    // Takes the characters [data, data + size) for the destination.
    virtual void drain(const char* data, std::size_t size) = 0;

private:
    void makeRoom(std::size_t n);
    void writeThrough(std::string_view text);

    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

// Everything written, kept in a string.
class StringSink : public OutputSink {
public:
    StringSink() = default;
    // What was written, up to the last flush (every writer flushes at its end).
    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }

protected:
    void drain(const char* data, std::size_t size) override { text_.append(data, size); }

private:
    std::string text_;
};

// Everything written, passed on to a stream (which reports its own errors).
class StreamSink : public OutputSink {
public:
    explicit StreamSink(std::ostream& stream) : stream_(stream) {}
    ~StreamSink() override;

protected:
    void drain(const char* data, std::size_t size) override;

private:
    std::ostream& stream_;
};

}  // namespace tonaria

#endif
