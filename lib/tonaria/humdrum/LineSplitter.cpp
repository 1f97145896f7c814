/*
 * Cuts a stream of bytes into lines and passes each to a sink, without its line end, which may be
 * LF, CR or CR LF. Input arrives through feed() in pieces of whatever size; the first bytes settle
 * the encoding, after which plain bytes go straight to splitBytes() and UTF-16 goes through
 * decodeUtf16(), which turns it into UTF-8 for the same splitting. State carried between calls (a
 * held mark, an unfinished line, a CR, half a UTF-16 unit or pair) makes the result independent of
 * where pieces break. finish() must follow the last feed(), since it alone delivers an unended
 * last line.
 */
#include "tonaria/humdrum/LineSplitter.h"

#include <cstring>
#include <memory>
#include <utility>

#include "tonaria/foundation/Fatal.h"

namespace tonaria {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";

bool isMark(std::string_view text)
{
    return text == kUtf8Mark || text == kUtf16LittleMark || text == kUtf16BigMark;
}

// Whether text is a mark or could still grow into one.
bool startsMark(std::string_view text)
{
    // An empty text is a prefix of each mark and so counts as a possible start, which lets feed()
    // take its first byte.
    for (std::string_view mark : {kUtf8Mark, kUtf16LittleMark, kUtf16BigMark}) {
        if (mark.starts_with(text)) {
            return true;
        }
    }
    return false;
}

// Expects a code of at most 0x10FFFF that is not a surrogate; decodeUtf16() sees to both. For
// example, 0x20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

LineSplitter::LineSplitter(bool keepFinalEmpty, Sink sink)
    : keepFinalEmpty_(keepFinalEmpty), sink_(std::move(sink))
{
}

void LineSplitter::split(std::string_view bytes, bool keepFinalEmpty, Sink sink)
{
    LineSplitter splitter(keepFinalEmpty, std::move(sink));
    splitter.feed(bytes);
    splitter.finish();
}

void LineSplitter::split(std::streambuf& input, bool keepFinalEmpty, Sink sink)
{
    LineSplitter splitter(keepFinalEmpty, std::move(sink));
    splitter.feed(input);
    splitter.finish();
}

void LineSplitter::feed(std::streambuf& input)
{
    constexpr std::streamsize kBlock = 1 << 16;
    std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
    std::streamsize got;
    while ((got = input.sgetn(block.get(), kBlock)) > 0) {
        feed(std::string_view(block.get(), static_cast<size_t>(got)));
    }
}

void LineSplitter::feed(std::string_view bytes)
{
    if (encoding_ == Encoding::Undecided) {
        // Only the first bytes can be a mark; they are held until known.
        while (!bytes.empty() && startsMark(head_) && !isMark(head_)) {
            head_ += bytes.front();
            bytes.remove_prefix(1);
        }
        // Still undecided, as when a piece ends after EF BB: the bytes stay in head_ until the
        // next feed() or finish().
        if (startsMark(head_) && !isMark(head_)) {
            return;
        }
        decideEncoding();
    }
    if (encoding_ == Encoding::Bytes) {
        splitBytes(bytes.data(), bytes.data() + bytes.size());
    } else {
        decodeUtf16(bytes.data(), bytes.data() + bytes.size());
    }
}

void LineSplitter::decideEncoding()
{
    std::string head = std::move(head_);
    head_.clear();
    if (head == kUtf16LittleMark) {
        encoding_ = Encoding::Utf16Little;
    } else if (head == kUtf16BigMark) {
        encoding_ = Encoding::Utf16Big;
    } else {
        encoding_ = Encoding::Bytes;
        // Held bytes that turn out not to be a mark are text and must go in before the rest of the
        // piece: EF BB 41 is split as three ordinary bytes. The UTF-8 mark itself is dropped.
        if (head != kUtf8Mark) {
            splitBytes(head.data(), head.data() + head.size());
        }
    }
}

void LineSplitter::finish()
{
    // Input that was empty or stopped inside a possible mark is settled here as plain bytes, so
    // that a lone EF still reaches the sink.
    if (encoding_ == Encoding::Undecided) {
        decideEncoding();
    }
    if (oddByte_ >= 0 || highSurrogate_ != 0) {
        notUtf16();
    }
    // With keepFinalEmpty_, "a\n" gives "a" and an empty line, and empty input gives one empty
    // line; without it they give "a" and nothing.
    if (!pending_.empty() || keepFinalEmpty_) {
        lines_++;
        sink_(std::string_view(pending_));
        pending_.clear();
    }
}

// The sink's view points into the caller's piece, or into pending_ when the line began in an
// earlier one. Either is good only during the call, so a sink that keeps the text must copy it.
void LineSplitter::emit(const char* begin, const char* end)
{
    lines_++;
    if (pending_.empty()) {
        sink_(std::string_view(begin, static_cast<size_t>(end - begin)));
    } else {
        pending_.append(begin, end);
        sink_(std::string_view(pending_));
        pending_.clear();
    }
}

void LineSplitter::splitBytes(const char* p, const char* end)
{
    // An empty piece must leave afterCr_ as it is, since the LF of a split CR LF may still come.
    if (p == end) {
        return;
    }
    if (afterCr_) {
        afterCr_ = false;
        if (*p == '\n') {
            p++;
        }
    }
    const size_t size = static_cast<size_t>(end - p);
    const bool anyCr = std::memchr(p, '\r', size) != nullptr;
    const bool anyNul = std::memchr(p, '\0', size) != nullptr;
    if (!anyCr && !anyNul) {
        // Nearly every block: LF only.
        while (p < end) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (lf == nullptr) {
                pending_.append(p, end);
                return;
            }
            emit(p, lf);
            p = lf + 1;
        }
        return;
    }
    // The next LF and CR are remembered, so that a block of many lines
    // with one kind of end is still scanned once.
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* cr = anyCr ? static_cast<const char*>(std::memchr(p, '\r', end - p)) : nullptr;
    while (p < end) {
        if (lf != nullptr && lf < p) {
            lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        }
        if (cr != nullptr && cr < p) {
            cr = static_cast<const char*>(std::memchr(p, '\r', end - p));
        }
        const char* stop = lf != nullptr ? lf : end;
        if (cr != nullptr && cr < stop) {
            stop = cr;
        }
        // Looked for one line at a time, so that the lines before the NUL have been emitted and
        // counted when notText() reports its number.
        if (anyNul && std::memchr(p, '\0', static_cast<size_t>(stop - p)) != nullptr) {
            notText();
        }
        if (stop == end) {
            pending_.append(p, end);
            return;
        }
        emit(p, stop);
        p = stop + 1;
        if (*stop == '\r') {
            if (p == end) {
                // The line is already out, but whether an LF belongs to this CR shows only in the
                // next piece.
                afterCr_ = true;
            } else if (*p == '\n') {
                p++;
            }
        }
    }
}

void LineSplitter::decodeUtf16(const char* p, const char* end)
{
    decoded_.clear();
    bool invalid = false;
    const bool little = encoding_ == Encoding::Utf16Little;
    while (p < end && !invalid) {
        // oddByte_ is -1 when no byte is waiting. Taking single bytes lets a unit straddle two
        // pieces.
        if (oddByte_ < 0) {
            oddByte_ = static_cast<unsigned char>(*p++);
            continue;
        }
        unsigned second = static_cast<unsigned char>(*p++);
        unsigned first = static_cast<unsigned>(oddByte_);
        oddByte_ = -1;
        unsigned unit = little ? (second << 8 | first) : (first << 8 | second);
        if (highSurrogate_ != 0) {
            if (unit < 0xDC00 || unit > 0xDFFF) {
                invalid = true;
                break;
            }
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            appendUtf8(decoded_, 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
            highSurrogate_ = 0;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            highSurrogate_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            invalid = true;
        } else {
            appendUtf8(decoded_, unit);
        }
    }
    // The lines before the fault are split first, so that the error names
    // the line the fault is in.
    splitBytes(decoded_.data(), decoded_.data() + decoded_.size());
    if (invalid) {
        notUtf16();
    }
}

void LineSplitter::notText() const
{
    // lines_ counts the lines already delivered, so the faulty one is the next.
    fatal(Stream::Error, "Error on line ", lines_ + 1,
          ": NUL byte: the file is not UTF-8/ASCII text");
}

void LineSplitter::notUtf16() const
{
    fatal(Stream::Error, "Error on line ", lines_ + 1, ": invalid UTF-16 sequence");
}

}  // namespace tonaria
