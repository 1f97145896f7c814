#ifndef TONARIA_HUMDRUM_LINESPLITTER_H
#define TONARIA_HUMDRUM_LINESPLITTER_H

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

namespace tonaria {

// Bytes in, lines out: the one place that decides what a line of a score
// is, whether it comes from a file, memory or a stream.
//
// - LF, CR LF and a lone CR each end a line; the end is not part of it.
// - A last line without an end is a line; the empty read after a final
//   end is one only when keepFinalEmpty is set (an empty input then gives
//   one empty line).
// - A UTF-8 byte-order mark at the start is skipped. UTF-16 with a mark
//   (either byte order) is converted to UTF-8; a sequence that is not
//   UTF-16 is an error naming its line.
// - A NUL byte (as in UTF-16 without a mark) is an error naming its line:
//   Humdrum text never holds one, and cutting the line would lose data.
//
// Errors go through fatal(). A line handed to the sink is valid only
// during the call.
class LineSplitter {
public:
    using Sink = std::function<void(std::string_view)>;

    LineSplitter(bool keepFinalEmpty, Sink sink);

    // The next bytes of the input, in order, any number of calls.
    void feed(std::string_view bytes);
    // The rest of the buffer, read in large blocks to its end (or to the
    // first read that gives nothing: a read error the buffer does not throw
    // looks like an end, so the caller asks its source; see
    // HumdrumFileBasic::read).
    void feed(std::streambuf& input);
    // The input has ended: hands over the last line.
    void finish();

    // Whole inputs.
    static void split(std::string_view bytes, bool keepFinalEmpty, Sink sink);
    // Reads the buffer to its end in large blocks; a read error (a
    // directory opened as a file) surfaces as the buffer's exception.
    static void split(std::streambuf& input, bool keepFinalEmpty, Sink sink);

private:
    enum class Encoding { Undecided, Bytes, Utf16Little, Utf16Big };

    void decideEncoding();
    void splitBytes(const char* p, const char* end);
    void decodeUtf16(const char* p, const char* end);
    void emit(const char* begin, const char* end);
    [[noreturn]] void notText() const;
    [[noreturn]] void notUtf16() const;

    bool keepFinalEmpty_;
    Sink sink_;
    Encoding encoding_ = Encoding::Undecided;
    // The first bytes, held until they show whether a byte-order mark is there.
    std::string head_;
    // The start of a line that continues in the next bytes.
    std::string pending_;
    // The last byte split was a CR, so an LF that follows belongs to it.
    bool afterCr_ = false;
    // Lines handed over so far.
    long lines_ = 0;
    // UTF-16 in progress: a byte of a half unit, a high surrogate waiting
    // for its low half, and the UTF-8 of the current block.
    int oddByte_ = -1;
    unsigned highSurrogate_ = 0;
    std::string decoded_;
};

}  // namespace tonaria

#endif
