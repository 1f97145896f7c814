#ifndef TONARIA_HUMDRUM_HUMDRUMFILEBASIC_H
#define TONARIA_HUMDRUM_HUMDRUMFILEBASIC_H

#include <deque>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tonaria/humdrum/HumdrumLine.h"
#include "tonaria/humdrum/LineArena.h"

namespace tonaria {

// Spine-info strings are kept to this many characters: splits and joins of
// spines that do not simplify more than double an info each time.
constexpr int SPINE_INFO_MAX_LENGTH = 1023;

// A Humdrum file: its lines in order, with the spine analysis that gives
// every field its spine-info string and exclusive interpretation, and
// links every null token to the token it repeats.
class HumdrumFileBasic {
public:
    HumdrumFileBasic();
    // Reads the file keeping every read, so a file ending in a newline
    // gets a final empty line; then analyses it.
    explicit HumdrumFileBasic(const char* fileName);
    HumdrumFileBasic(const HumdrumFileBasic& other);
    HumdrumFileBasic(HumdrumFileBasic&& other) noexcept;
    HumdrumFileBasic& operator=(const HumdrumFileBasic& other);
    HumdrumFileBasic& operator=(HumdrumFileBasic&& other) noexcept;
    ~HumdrumFileBasic();

    // Replaces the lines by the file's (a final empty read dropped) and
    // analyses them.
    void read(const char* fileName);
    // Appends the stream's lines (a final empty read dropped) and analyses
    // the whole file. A stream that has already failed, a read error (an
    // exception of its buffer) and, for standard input, the error flag of
    // stdin are failures ("Error: cannot read standard input: REASON",
    // "Error: cannot read the stream: REASON"), never an early end; the
    // stream is then bad.
    void read(std::istream& input);
    // Replaces the lines by those of text, with the line rules of a file
    // (see LineSplitter.h; a final empty read dropped), and analyses them.
    // Named apart from read(const char*) so that a file name held in a
    // std::string is never taken for a score.
    void readString(std::string_view text);

    void analyzeSpines();
    void analyzeNullTokens();
    // Spines in effect after a line with path indicators.
    static int predictSpineCount(const HumdrumLine& line);

    // Line access; a bad index ends the process.
    HumdrumLine& operator[](int index)
    {
        checkLineIndex(index);
        return lines[static_cast<size_t>(index)];
    }
    const HumdrumLine& operator[](int index) const
    {
        checkLineIndex(index);
        return lines[static_cast<size_t>(index)];
    }
    const char* getLine(int index) const { return (*this)[index].getLine(); }
    int getNumLines() const { return static_cast<int>(lines.size()); }
    int getType(int index) const { return (*this)[index].getType(); }
    // Field count of a spine line, 0 for a global line.
    int getSpineFieldCount(int index) const;
    int getMaxTracks() const { return maxTracks; }
    // The "**" token that started track (1-based).
    const char* getTrackExInterp(int track) const;
    int getSegmentCount() const { return 1; }
    // Text of the token a null token stands for; "" when it has none.
    const char* getNullRefToken(int index, int field) const;

    // Building. Appended lines are not analysed.
    void clear();
    void appendLine(const char* text);
    void appendLine(const HumdrumLine& line);
    void appendLine(const HumdrumLine* line);

    // Derived files, not analysed again.
    // One column: field index of every spine line (negative: the last
    // field of the first spine line).
    HumdrumFileBasic extractField(int index) const;
    // Without the data lines whose fields are all ".".
    HumdrumFileBasic removeNullDataLines() const;

    // Creates a new file (never an existing one) holding every line's text.
    void write(const char* fileName) const;
    // Every line and a newline, flushing after each.
    void print(std::ostream& out) const;

protected:
    [[noreturn]] void lineIndexError(int index) const;
    void checkLineIndex(int index) const
    {
        if (index < 0 || static_cast<size_t>(index) >= lines.size()) {
            lineIndexError(index);
        }
    }
    // Appends the input's lines. keepFinalEmpty keeps the empty read after
    // a final newline (an empty input then gives one empty line).
    void readLines(std::istream& input, bool keepFinalEmpty);
    // As read(stream), without the analysis.
    void readStream(std::istream& input);
    bool readFile(const char* fileName, bool keepFinalEmpty);
    // Appends a line whose block comes from the arena.
    void addLine(std::string_view text);
    void addLine(const HumdrumLine& line);

    // The blocks of the lines (those the lines do not own); declared
    // before the lines, so that it outlives them.
    detail::LineArena arena;
    // A deque keeps every line in place while more are appended, so
    // references and token pointers handed out stay valid.
    std::deque<HumdrumLine> lines;
    int maxTracks = 0;
    // Entry t - 1: the token that started track t.
    std::vector<std::string> trackNames;
};

// Every line and a newline, without flushing.
std::ostream& operator<<(std::ostream& out, const HumdrumFileBasic& file);

}  // namespace tonaria

#endif
