/*
 * Checks how Humdrum text becomes a score: bytes are split into lines, path tokens such as *^ and
 * *v are followed to name each spine, and null tokens are tied to the token they repeat. Most
 * tests build a short text, read it through fromText, readString, a path or a stream, and then
 * query lines by index. Indexes start at 0, while line numbers in messages and getLineNumber start
 * at 1. Expected failures are caught and compared by type and message. Some state outlives a test:
 * the table of exclusive interpretations belongs to the whole process, and one test redirects
 * descriptor 0 and must restore it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "FatalTesting.h"
#include "HumdrumTestUtil.h"
#include "tonaria/foundation/ExInterpTable.h"
#include "tonaria/humdrum/HumdrumFileBasic.h"
#include "tonaria/humdrum/LineSplitter.h"

using namespace tonaria;
using namespace humdrum_test;

namespace {

// Copies each field's info into a string, so that EXPECT_EQ compares text. Comparing the returned
// char pointers directly would compare addresses, which other tests here do on purpose to check
// sharing.
std::vector<std::string> infosOf(const HumdrumLine& line)
{
    std::vector<std::string> infos;
    for (int i = 0; i < line.getFieldCount(); i++) {
        infos.emplace_back(line.getSpineInfo(i));
    }
    return infos;
}

using Infos = std::vector<std::string>;

}  // namespace

// The same file gives 4 lines through the constructor but 3 through read(path): the constructor
// also keeps the empty text after the last newline as a LINE_EMPTY line. Without a final newline
// there is no such remainder, and both give 3.
TEST(HumdrumFileRead, ConstructorKeepsTheFinalEmptyRead)
{
    std::string path = writeTemp("**kern\n4c\n*-\n", "simple.krn");
    HumdrumFileBasic whole(path.c_str());
    ASSERT_EQ(whole.getNumLines(), 4);
    EXPECT_EQ(whole.getType(0), LINE_INTERPRETATION);
    EXPECT_EQ(whole.getType(1), LINE_DATA);
    EXPECT_EQ(whole.getType(2), LINE_INTERPRETATION);
    EXPECT_EQ(whole.getType(3), LINE_EMPTY);
    EXPECT_EQ(whole.getMaxTracks(), 1);
    EXPECT_STREQ(whole.getTrackExInterp(1), "**kern");
    // The *- line still counts the spine it ends, so its count is 1. The count drops to 0 only on
    // the line after it.
    const int spineCounts[] = {1, 1, 1, 0};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(whole[i].getLineNumber(), i + 1);
        EXPECT_EQ(whole[i].getSpineCount(), spineCounts[i]) << i;
    }
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(whole[i].getSpineInfo(0), "1");
        EXPECT_EQ(whole[i].getExInterpNum(0), 1);
        EXPECT_STREQ(whole[i].getExInterp(0), "**kern");
    }
    EXPECT_EQ(whole[3].getExInterpNum(0), ENUM_NONE);

    HumdrumFileBasic file;
    file.read(path.c_str());
    EXPECT_EQ(file.getNumLines(), 3);
    EXPECT_EQ(file[2].getSpineCount(), 1);

    // A last line without a newline is kept by all three.
    std::string open = writeTemp("**kern\n4c\n*-", "open.krn");
    EXPECT_EQ(HumdrumFileBasic(open.c_str()).getNumLines(), 3);
    file.read(open.c_str());
    EXPECT_EQ(file.getNumLines(), 3);
    EXPECT_EQ(fromText("**kern\n4c\n*-").getNumLines(), 3);
}

TEST(HumdrumFileRead, EmptyFile)
{
    std::string path = writeTemp("", "empty.krn");
    HumdrumFileBasic whole(path.c_str());
    ASSERT_EQ(whole.getNumLines(), 1);
    EXPECT_EQ(whole.getType(0), LINE_EMPTY);
    EXPECT_EQ(whole.getMaxTracks(), 0);
    HumdrumFileBasic file;
    file.read(path.c_str());
    EXPECT_EQ(file.getNumLines(), 0);
}

// The two ways in word the failure differently: the constructor says "cannot open file",
// read(path) says "could not open file". The last check runs the constructor where the failure
// ends the program instead of being caught.
TEST(HumdrumFileRead, MissingFile)
{
    std::string path = tempPath("missing.krn");
    EXPECT_FATAL(HumdrumFileBasic file(path.c_str()), Stream::Error,
                 "Error: cannot open file: " + path);
    HumdrumFileBasic file;
    EXPECT_FATAL(file.read(path.c_str()), Stream::Error, "Error: could not open file: " + path);
    EXPECT_FATAL_EXIT(HumdrumFileBasic missing(path.c_str()), "Error: cannot open file: ");
}

TEST(HumdrumFileRead, DirectoryCannotBeReadAsAFile)
{
    // A directory opens for reading on Linux; the failure comes at the read.
    std::string folder = ::testing::TempDir();
    EXPECT_FATAL(HumdrumFileBasic file(folder.c_str()), Stream::Error,
                 "Error: cannot open file: " + folder);
    HumdrumFileBasic file;
    EXPECT_FATAL(file.read(folder.c_str()), Stream::Error, "Error: could not open file: " + folder);
}

// A stream that cannot be read is a failure, never an empty score: one that
// did not open, one whose buffer fails, and standard input on a descriptor
// that is closed or a directory (stdio reports those as an end of input).
TEST(HumdrumFileRead, AStreamThatCannotBeReadIsAnErrorNotAnEmptyScore)
{
    std::string folder = ::testing::TempDir();
    HumdrumFileBasic file;
    std::ifstream missing(tempPath("never-made.krn"));
    EXPECT_FATAL(file.read(missing), Stream::Error,
                 "Error: cannot read the stream: it has already failed (not opened, or an earlier read failed)");
    // Opening the directory succeeds, so the stream starts out good and the error shows only when
    // bytes are asked for. That is why is_open is asserted first and bad() is expected afterwards.
    std::ifstream directory(folder);
    ASSERT_TRUE(directory.is_open());
    EXPECT_FATAL(file.read(directory), Stream::Error, "Error: cannot read the stream: Is a directory");
    EXPECT_TRUE(directory.bad());

    // Keeps a duplicate of the real standard input, because descriptor 0 is about to be replaced
    // and then closed. Duplicating the copy back onto 0 undoes both, so later code in this process
    // still has its input.
    int saved = ::dup(0);
    ASSERT_GE(saved, 0);
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folderFd, 0);
    ::dup2(folderFd, 0);
    ::close(folderFd);
    EXPECT_FATAL(HumdrumFileBasic().read(std::cin), Stream::Error,
                 "Error: cannot read standard input: Is a directory");
    // Resets the flags of std::cin between the failures. With a flag left set, the next read could
    // stop at the stream's old state and not reach the closed descriptor, whose own message is
    // what the next check expects.
    std::cin.clear();
    ::close(0);
    EXPECT_FATAL(HumdrumFileBasic().read(std::cin), Stream::Error,
                 "Error: cannot read standard input: Bad file descriptor");
    std::cin.clear();
    ::dup2(saved, 0);
    ::close(saved);

    // Standard input that reads is a score again; an earlier error flag of
    // stdin does not count against it.
    std::string score = writeTemp("**kern\n4c\n*-\n", "standard-input.krn");
    saved = ::dup(0);
    int scoreFd = ::open(score.c_str(), O_RDONLY);
    ASSERT_GE(scoreFd, 0);
    ::dup2(scoreFd, 0);
    ::close(scoreFd);
    // Calling clear() on std::cin resets only the C++ stream; the error indicator that stdio keeps
    // for stdin can still be set from the failed reads above. This read must give its 3 lines
    // regardless.
    HumdrumFileBasic fromInput;
    fromInput.read(std::cin);
    EXPECT_EQ(fromInput.getNumLines(), 3);
    // Reading to the end leaves end-of-input state both in std::cin and in stdio's stdin. Both are
    // cleared before the old descriptor comes back, so that later reads do not inherit it.
    std::cin.clear();
    std::clearerr(stdin);
    ::dup2(saved, 0);
    ::close(saved);
}

// The header comes from appendLine and the rest from the stream, so the analysis has to run over
// all four lines: the stream's part alone has no ** line to start from. The null token at index 2
// then refers to "4c" at index 1.
TEST(HumdrumFileRead, StreamReadAppendsAndAnalysesTheWhole)
{
    HumdrumFileBasic file;
    file.appendLine("**kern\t**kern");
    std::istringstream in("4c\t4d\n.\t4e\n*-\t*-\n");
    file.read(in);
    ASSERT_EQ(file.getNumLines(), 4);
    EXPECT_STREQ(file[1].getSpineInfo(1), "2");
    EXPECT_EQ(file[2].getNullRefLine(0), 1);
    EXPECT_EQ(file.getMaxTracks(), 2);

    // read(file) replaces what was there.
    std::string path = writeTemp("**kern\n*-\n", "one.krn");
    file.read(path.c_str());
    EXPECT_EQ(file.getNumLines(), 2);
    EXPECT_EQ(file.getMaxTracks(), 1);
}

TEST(HumdrumFileRead, LinesOfAnyLengthAndEveryLineEnd)
{
    // The first note is 100001 characters long, which shows that no fixed line buffer cuts it. The
    // text mixes CR LF, lone CR and LF and leaves the last line unended, yet it must give exactly
    // 5 lines with no line-end characters left in them.
    std::string longNote(100000, 'c');
    std::string text = "**kern\t**kern\r\n4" + longNote + "\t4d\r4e\t4f\n4g\t4a\r\n*-\t*-";
    HumdrumFileBasic file = fromText(text);
    ASSERT_EQ(file.getNumLines(), 5);
    EXPECT_STREQ(file[0].getToken(1), "**kern");
    EXPECT_EQ(std::string(file[1].getToken(0)), "4" + longNote);
    EXPECT_STREQ(file[1].getToken(1), "4d");
    EXPECT_STREQ(file.getLine(2), "4e\t4f");
    EXPECT_STREQ(file.getLine(3), "4g\t4a");
    EXPECT_STREQ(file.getLine(4), "*-\t*-");
}

namespace {

// Encodes the units as bytes behind a byte order mark. U+20AC becomes AC 20 in little endian and
// 20 AC in big endian. Units are written one by one without checking that surrogates pair up,
// which lets the error cases build broken text. Callers that want no mark drop the first two
// bytes.
std::string utf16(std::u16string_view text, bool little)
{
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : text) {
        char high = static_cast<char>(unit >> 8);
        char low = static_cast<char>(unit & 0xFF);
        bytes += little ? low : high;
        bytes += little ? high : low;
    }
    return bytes;
}

using Lines = std::vector<std::string>;

// The lines of bytes as the splitter gives them, fed whole or one byte at
// a time (so that marks, CR LF pairs and UTF-16 units straddle the feeds).
Lines splitLines(std::string_view bytes, bool oneByteAtATime)
{
    // Each line is copied into a string, since a string_view owns no characters and the results
    // are compared after the splitter is gone.
    Lines lines;
    LineSplitter splitter(false, [&](std::string_view line) { lines.emplace_back(line); });
    if (oneByteAtATime) {
        for (char c : bytes) {
            splitter.feed(std::string_view(&c, 1));
        }
    } else {
        splitter.feed(bytes);
    }
    // A last line without a line end, like "b" in "a\nb", is complete only once the input is known
    // to be over, so finish() has to follow the last feed. It must not add a line when the text
    // did end properly: "a\nb\n" gives just "a" and "b".
    splitter.finish();
    return lines;
}

Lines linesOf(const HumdrumFileBasic& file)
{
    Lines lines;
    for (int i = 0; i < file.getNumLines(); i++) {
        lines.emplace_back(file.getLine(i));
    }
    return lines;
}

}  // namespace

TEST(HumdrumFileRead, OneSetOfLineRulesForEveryWayOfReading)
{
    struct Case {
        const char* what;
        std::string bytes;
        Lines lines;
    };
    const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16
    // CR LF counts as one end, while any other pair of end characters counts as two. In "a\r\n\nb"
    // the CR LF ends "a" and the second LF ends an empty line; in "a\n\rb" the order is wrong for
    // a pair, so the CR ends an empty line. The literal before "b" is broken in two because b is a
    // hex digit and would otherwise be read as part of the \xBF escape.
    const std::vector<Case> cases = {
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"lone CR", "a\rb\r", {"a", "b"}},
        {"no final end", "a\nb", {"a", "b"}},
        {"CR CR is an empty line", "a\r\rb", {"a", "", "b"}},
        {"LF CR is an empty line", "a\n\rb", {"a", "", "b"}},
        {"CR LF LF is an empty line", "a\r\n\nb", {"a", "", "b"}},
        {"UTF-8 mark skipped", "\xEF\xBB\xBF**kern\n4c\n", {"**kern", "4c"}},
        {"UTF-8 mark only", "\xEF\xBB\xBF", {}},
        {"part of a mark is text", "\xEF\xBBx\n", {"\xEF\xBBx"}},
        {"a mark after the start is text", "a\n\xEF\xBB\xBF" "b\n", {"a", "\xEF\xBB\xBF" "b"}},
        {"UTF-16 LE", utf16(u"**kern\r\n4c\u00e9\n!\U0001F600\r", true),
         {"**kern", "4c\xC3\xA9", "!" + face}},
        {"UTF-16 BE", utf16(u"**kern\n4c\u20ac\r!\U0001F600", false),
         {"**kern", "4c\xE2\x82\xAC", "!" + face}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(splitLines(c.bytes, false), c.lines);
        // Feeding single bytes must change nothing. After a lone CR the splitter has to remember
        // it across feeds, or the LF that follows would be taken for a second, empty line.
        EXPECT_EQ(splitLines(c.bytes, true), c.lines);
        // The readers hand every line to the same splitter; the lines here
        // are no score, so only the lines are compared, not the analysis.
        std::string path = writeTemp(c.bytes, "rules.krn");
        Lines fromFile;
        // The temporary ifstream owns the buffer and lives until the end of this full expression,
        // which covers the whole split. Binary mode hands over the bytes unchanged, so the
        // splitter alone decides about line ends.
        LineSplitter::split(*std::ifstream(path, std::ios::binary).rdbuf(), false,
                            [&](std::string_view line) { fromFile.emplace_back(line); });
        EXPECT_EQ(fromFile, c.lines);
    }
}

TEST(HumdrumFileRead, FileStreamAndMemoryGiveTheSameScore)
{
    // One text with a UTF-8 mark and all three kinds of line end. If a route kept the mark, the
    // first line would no longer start with "!!" and the comparison with the expected lines would
    // fail.
    const std::string text = "\xEF\xBB\xBF!! mark\r\n**kern\t**kern\r4c\t4e\n.\t4f\r\n*-\t*-\n";
    const Lines expected = {"!! mark", "**kern\t**kern", "4c\t4e", ".\t4f", "*-\t*-"};
    HumdrumFileBasic fromStream = fromText(text);
    HumdrumFileBasic fromMemory;
    fromMemory.readString(text);
    HumdrumFileBasic fromFile;
    fromFile.read(writeTemp(text, "same.krn").c_str());
    for (const HumdrumFileBasic* file : {&fromStream, &fromMemory, &fromFile}) {
        EXPECT_EQ(linesOf(*file), expected);
        EXPECT_EQ(file->getMaxTracks(), 2);
        EXPECT_STREQ(file->getNullRefToken(3, 0), "4c");
    }
    // The constructor keeps the empty read after the last end.
    HumdrumFileBasic constructed(writeTemp(text, "same2.krn").c_str());
    EXPECT_EQ(constructed.getNumLines(), 6);
    // readString replaces the lines, as read(file) does.
    fromMemory.readString("**kern\n*-\n");
    EXPECT_EQ(linesOf(fromMemory), (Lines{"**kern", "*-"}));
}

TEST(HumdrumFileRead, TextThatIsNotUtf8OrUtf16IsAnErrorNamingTheLine)
{
    const std::string notText = ": NUL byte: the file is not UTF-8/ASCII text";
    const std::string notUtf16 = ": invalid UTF-16 sequence";
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"NUL inside a line", std::string("**kern\t**kern\n4e\t4f\0junk\n*-\t*-\n", 30),
         "Error on line 2" + notText},
        {"NUL before a tab", std::string("**kern\t**kern\n4e\0\t4f\n", 21), "Error on line 2" + notText},
        {"NUL in an unended last line", std::string("**kern\n4c\n!!\0", 13), "Error on line 3" + notText},
        {"NUL after a lone CR", std::string("**kern\r4c\r\0\r", 12), "Error on line 3" + notText},
        // Without a mark UTF-16 is bytes, and its first character brings a NUL.
        {"UTF-16 BE without a mark", utf16(u"**kern\n4c\n", false).substr(2),
         "Error on line 1" + notText},
        {"UTF-16 LE without a mark", utf16(u"**kern\n4c\n", true).substr(2),
         "Error on line 1" + notText},
        {"UTF-16 NUL character", utf16(std::u16string_view(u"**kern\n4c\0\n", 11), true), "Error on line 2" + notText},
        {"lone low surrogate", utf16(u"**kern\n4c\n!\xDC00\n", true), "Error on line 3" + notUtf16},
        {"high surrogate without its low half", utf16(u"**kern\r\n!\xD83D!\n", false),
         "Error on line 2" + notUtf16},
        {"high surrogate at the end", utf16(u"**kern\n!\xD83D", true), "Error on line 2" + notUtf16},
        {"odd byte count", utf16(u"**kern\n4c", true) + "x", "Error on line 2" + notUtf16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FATAL(splitLines(c.bytes, false), Stream::Error, c.message);
        EXPECT_FATAL(splitLines(c.bytes, true), Stream::Error, c.message);
        HumdrumFileBasic file;
        EXPECT_FATAL(file.readString(c.bytes), Stream::Error, c.message);
        EXPECT_FATAL(HumdrumFileBasic(writeTemp(c.bytes, "bad.krn").c_str()), Stream::Error,
                     c.message);
    }
}

TEST(HumdrumFileRead, SpineInfoThroughSplitJoinAndExchange)
{
    HumdrumFileBasic file = fromText(
        "**kern\t**kern\n"   // 0
        "*^\t*\n"            // 1
        "4c\t4d\t4e\n"       // 2
        "*v\t*v\t*\n"        // 3
        "4c\t4e\n"           // 4
        "*x\t*x\n"           // 5
        "4c\t4e\n"           // 6
        "*\t*^\n"            // 7
        "*\t*^\t*\n"         // 8
        "4c\t4d\t4e\t4f\n"   // 9
        "*\t*v\t*v\t*\n"     // 10
        "4c\t4d\t4e\n"       // 11
        "*\t*v\t*v\n"        // 12
        "4c\t4d\n"           // 13
        "*-\t*-\n");
    EXPECT_EQ(infosOf(file[1]), (Infos{"1", "2"}));  // a path line shows the spines before it
    EXPECT_EQ(infosOf(file[2]), (Infos{"(1)a", "(1)b", "2"}));
    EXPECT_EQ(infosOf(file[3]), (Infos{"(1)a", "(1)b", "2"}));
    EXPECT_EQ(infosOf(file[4]), (Infos{"1", "2"}));
    EXPECT_EQ(infosOf(file[6]), (Infos{"2", "1"}));
    EXPECT_EQ(infosOf(file[9]), (Infos{"2", "((1)a)a", "((1)a)b", "(1)b"}));
    EXPECT_EQ(infosOf(file[11]), (Infos{"2", "(1)a", "(1)b"}));
    EXPECT_EQ(infosOf(file[13]), (Infos{"2", "1"}));
    EXPECT_EQ(file[2].getSpineCount(), 3);
    EXPECT_EQ(file[1].getSpineCount(), 2);
    EXPECT_EQ(file.getMaxTracks(), 2);
    // The track value of "(1)b" is its track number plus 0.001 for the b side.
    EXPECT_NEAR(file[2].getTrackValue(1), 1.001, 1e-12);
    EXPECT_EQ(file[9].getPrimaryTrack(3), 1);
    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(file[9].getExInterpNum(f), 1);
    }
}

// Joined spines that are not two halves of one split are listed with a space between them. "1" and
// "2" become "1 2", a split of that gives "(1 2)a" and "(1 2)b", and joining the second with 3
// gives "(1 2)b 3". The last join cannot restore "1 2", because one of its parts already holds
// spine 3 as well. The primary track is the first one named, here 1.
TEST(HumdrumFileRead, JoinsThatDoNotSimplify)
{
    HumdrumFileBasic file = fromText(
        "**kern\t**kern\t**kern\n"
        "*v\t*v\t*\n"
        "4c\t4e\n"
        "*^\t*\n"
        "*\t*v\t*v\n"
        "4c\t4d\n"
        "*v\t*v\n"
        "4c\n"
        "*-\n");
    EXPECT_EQ(infosOf(file[2]), (Infos{"1 2", "3"}));
    EXPECT_EQ(infosOf(file[5]), (Infos{"(1 2)a", "(1 2)b 3"}));
    EXPECT_EQ(infosOf(file[7]), (Infos{"(1 2)a (1 2)b 3"}));
    EXPECT_EQ(file[7].getPrimaryTrack(0), 1);
    EXPECT_EQ(file.getMaxTracks(), 3);
}

TEST(HumdrumFileRead, OnlyTwoHalvesOfOneSplitJoinBack)
{
    // Each case: the path lines after "**kern\t**kern", then the infos of
    // the data line that follows them.
    struct Case {
        const char* paths;
        Infos infos;
    };
    // In the second case the joined neighbours are halves of different spines, and in the fourth
    // they are halves from different levels, "((1)a)b" and "(1)b", so both stay lists. The last
    // case joins two halves of the inner split and gets "(1)a" back.
    const Case cases[] = {
        // The letters are not checked: halves swapped still make one spine.
        {"*^\t*\n*x\t*x\t*\n*v\t*v\t*\n", {"1", "2"}},
        {"*^\t*^\n*\t*v\t*v\t*\n", {"(1)a", "(1)b (2)a", "(2)b"}},
        {"*^\t*\n*\t*v\t*v\n", {"(1)a", "(1)b 2"}},
        {"*^\t*\n*^\t*\t*\n*\t*v\t*v\t*\n", {"((1)a)a", "((1)a)b (1)b", "2"}},
        {"*^\t*\n*^\t*\t*\n*v\t*v\t*\t*\n", {"(1)a", "(1)b", "2"}},
    };
    for (const Case& c : cases) {
        std::string text = std::string("**kern\t**kern\n") + c.paths;
        std::string data;
        // The data line gets one field per expected info. If the paths led to another number of
        // spines, the read itself would fail on the spine count.
        for (size_t f = 0; f < c.infos.size(); f++) {
            data += f ? "\t4c" : "4c";
        }
        HumdrumFileBasic file = fromText(text + data + "\n");
        EXPECT_EQ(infosOf(file[file.getNumLines() - 1]), c.infos) << c.paths;
    }
}

// The *v pair and the *- act on the same line: tracks 1 and 2 become one spine and track 3 ends.
// The track total stays 3, since it counts the tracks ever started and not those still open.
TEST(HumdrumFileRead, JoinedSpinesCarryTheFirstTracksInterpretation)
{
    HumdrumFileBasic file = fromText(
        "**text\t**kern\t**kern\n"
        "la\t4c\t4d\n"
        "*v\t*v\t*-\n"
        "la\n"
        "*-\n");
    EXPECT_EQ(infosOf(file[3]), (Infos{"1 2"}));
    EXPECT_STREQ(file[3].getExInterp(0), "**text");
    EXPECT_EQ(file[3].getSpineCount(), 1);
    EXPECT_EQ(file[2].getSpineCount(), 3);
    EXPECT_EQ(file.getMaxTracks(), 3);
}

TEST(HumdrumFileRead, AddedSpineTakesTheInterpretationThatFollows)
{
    // The table is shared by the whole process, so this name must not occur in any test that may
    // run earlier. For the same reason the number is checked only as at least 1000: other new
    // names may have taken numbers before it.
    ASSERT_EQ(exclusiveInterpretations().getNumber("**dynamAdded"), ENUM_NONE);
    HumdrumFileBasic file = fromText(
        "**kern\t**kern\n"
        "*\t*+\n"
        "*\t*\t**dynamAdded\n"
        "4c\t4d\tp\n"
        "*-\t*-\t*-\n");
    int dynam = exclusiveInterpretations().getNumber("**dynamAdded");
    EXPECT_GE(dynam, 1000);
    EXPECT_EQ(infosOf(file[2]), (Infos{"1", "2", "3"}));
    EXPECT_EQ(file.getMaxTracks(), 3);
    EXPECT_STREQ(file.getTrackExInterp(3), "**dynamAdded");
    for (int i = 2; i < 5; i++) {
        EXPECT_EQ(file[i].getExInterpNum(2), dynam) << i;
        EXPECT_EQ(file[i].getExInterpNum(0), 1);
    }
    EXPECT_STREQ(file[3].getExInterp(2), "**dynamAdded");
}

// The block runs in a child process, so its additions to the table do not reach the other tests.
// It reports through its exit code: 0 if the new name got number 1000, 2 if it did not.
TEST(HumdrumFileRead, FirstNewInterpretationGetsNumber1000)
{
    // In a fresh process the counter has not moved yet.
    EXPECT_EXIT(
        {
            HumdrumFileBasic file = fromText(
                "**kern\t**kern\n*\t*+\n*\t*\t**dynam\n4c\t4d\tp\n*-\t*-\t*-\n");
            bool ok = file[3].getExInterpNum(2) == 1000 &&
                      exclusiveInterpretations().getNumber("**dynam") == 1000;
            std::exit(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// The added spine counts as track 2 and has an info, but no ** line ever names it, so its number
// is 0 and its name is "**unknown". The list of track interpretations then holds one entry only.
// Track 2 is looked up at index 1, which is past the maximum index 0 and therefore fails.
TEST(HumdrumFileRead, AddedSpineWithoutItsInterpretationIsUnknown)
{
    HumdrumFileBasic file = fromText(
        "**kern\n"
        "*+\n"
        "4c\tx\n"
        "*-\t*-\n");
    EXPECT_EQ(file.getMaxTracks(), 2);
    EXPECT_STREQ(file[2].getSpineInfo(1), "2");
    EXPECT_EQ(file[2].getExInterpNum(1), 0);
    EXPECT_STREQ(file[2].getExInterp(1), "**unknown");
    EXPECT_EQ(file[2].getExInterpNum(0), 1);
    EXPECT_FATAL(file.getTrackExInterp(2), Stream::Error,
                 "Error: accessing invalid array location 1 Maximum is 0");
}

// Track numbers run on across sets of spines: the first piece uses track 1, and the second starts
// at 2 without going back to 1. Comments before, between and after the sets have no spines. Once
// each spine has ended, a data line needs a new ** line first, or the read fails.
TEST(HumdrumFileRead, SeveralSetsOfSpines)
{
    HumdrumFileBasic file = fromText(
        "!!!OTL: two pieces\n"
        "**kern\n"
        "4c\n"
        "*-\n"
        "!! second\n"
        "**kern\t**text\n"
        "4d\tla\n"
        "*-\t*-\n");
    EXPECT_EQ(file.getMaxTracks(), 3);
    EXPECT_EQ(infosOf(file[6]), (Infos{"2", "3"}));
    EXPECT_STREQ(file.getTrackExInterp(3), "**text");
    EXPECT_EQ(file[6].getExInterpNum(0), 1);
    EXPECT_EQ(file[4].getSpineCount(), 0);
    EXPECT_EQ(file[0].getSpineCount(), 0);

    EXPECT_FATAL(fromText("**kern\n4c\n*-\n4d\n"), Stream::Output,
                 "Error on line 4 of data: no starting interpretation");
}

// A caught failure carries the error line only; the lines read so far are
// shown (as a warning, before the message) only where the failure ends the
// program.
TEST(HumdrumFileRead, NoStartingInterpretation)
{
    EXPECT_FATAL(fromText("4c\n*-\n"), Stream::Output, "Error on line 1 of data: no starting interpretation");
    EXPECT_FATAL(fromText("!! x\n=1\n"), Stream::Output, "Error on line 2 of data: no starting interpretation");
    EXPECT_FATAL(fromText("*clefG2\n4c\n"), Stream::Output,
                 "Error on line 1 of file: No starting exclusive interpretation");
    std::string path = writeTemp("4c\n", "nostart.krn");
    EXPECT_FATAL_EXIT(HumdrumFileBasic file(path.c_str()), "");
}

// A starting line that mixes "*" with "**kern" only warns. The field still becomes track 1, with
// "*" itself kept as its interpretation. The capture is created before the read so that it catches
// the warning.
TEST(HumdrumFileRead, NonexclusiveStartingFieldCarriesOn)
{
    CaptureOutput capture;
    HumdrumFileBasic file = fromText("*\t**kern\n4c\t4d\n*-\t*-\n");
    EXPECT_EQ(capture.text(), "Error on line 1: nonexclusive\n");
    EXPECT_EQ(file.getMaxTracks(), 2);
    EXPECT_STREQ(file.getTrackExInterp(1), "*");
    EXPECT_STREQ(file[1].getExInterp(0), "*");
    EXPECT_EQ(file[1].getExInterpNum(1), 1);
}

// In the first message the "required" size is what the line has, 2 fields, and the "new" size is
// what the paths predict, 1 spine. In the second case the split predicts 3 spines, and the
// prediction must survive the comment between it and the data line that breaks it.
TEST(HumdrumFileRead, SpineCountErrors)
{
    EXPECT_FATAL(fromText("**kern\n4c\t4d\n"), Stream::Output,
                 "Error: new spine information is not the right size\n"
                 "1\n"
                 "Required size is: 2\n"
                 "New size would be: 1\n"
                 "Input line of error: 2\n"
                 "Line: 4c\t4d");
    EXPECT_FATAL(fromText("**kern\t**kern\n*^\t*\n!! between\n4c\t4d\n"), Stream::Output,
                 "Error on line 4: spine count does not match: prediction = 3 actual = 2");
    EXPECT_FATAL(fromText("**kern\t**kern\n*v\t*\n4c\n"), Stream::Output,
                 "Error: single *v pathindicator on line: 2\n*v\t*");
    EXPECT_FATAL(fromText("**kern\t**kern\n*\t*x\n4c\t4d\n"), Stream::Output,
                 "Error on line 2: *x path indicator without a partner in the next field");
    // An exchange pairs with the next field whatever it holds, so the split
    // beside it is swallowed and the paths do not add up.
    EXPECT_FATAL(fromText("**kern\t**kern\n*x\t*^\n4c\t4d\t4e\n"), Stream::Output,
                 "Error in HumdrumFileBasic path parsing");
    // A "**" field where no added track waits for it.
    EXPECT_FATAL(fromText("**kern\t**kern\n*\t**text\n4c\t4d\n"), Stream::Output,
                 "Error in exclusive interpretation allocation");
    EXPECT_FATAL_EXIT(fromText("**kern\n4c\t4d\n"), "");
}

// The text stops with both halves of a split still open. That is a warning and not a failure, and
// the closing comment line keeps the 2 spines that were open at that point.
TEST(HumdrumFileRead, UnterminatedSplitWarnsAndCarriesOn)
{
    CaptureOutput capture;
    HumdrumFileBasic file = fromText("**kern\n4c\n*^\n!! the end\n");
    EXPECT_EQ(capture.text(), "Error in termination of humdrum data\n");
    EXPECT_EQ(file.getNumLines(), 4);
    EXPECT_EQ(file[3].getSpineCount(), 2);
}

TEST(HumdrumFileRead, NullTokensReferToTheTokenTheyRepeat)
{
    HumdrumFileBasic file = fromText(
        "**kern\t**kern\n"  // 0
        "4c\t4d\n"          // 1
        ".\t4e\n"           // 2
        ".\t.\n"            // 3
        "*-\t*-\n");
    EXPECT_EQ(file[2].getNullRefLine(0), 1);
    EXPECT_EQ(file[2].getNullRefField(0), 0);
    EXPECT_EQ(file[3].getNullRefLine(0), 1);
    EXPECT_EQ(file[3].getNullRefField(0), 0);
    EXPECT_EQ(file[3].getNullRefLine(1), 2);
    EXPECT_EQ(file[3].getNullRefField(1), 1);
    EXPECT_EQ(file[2].getNullRefLine(1), -1);
    EXPECT_EQ(file[1].getNullRefLine(0), -1);
    EXPECT_STREQ(file.getNullRefToken(3, 1), "4e");
    EXPECT_STREQ(file.getNullRefToken(3, 0), "4c");
    EXPECT_STREQ(file.getNullRefToken(2, 1), "");
    EXPECT_FATAL(file.getNullRefToken(3, 2), Stream::Error,
                 "Error: accessing invalid array location 2 Maximum is 1");
}

TEST(HumdrumFileRead, NullTokensFollowThePaths)
{
    HumdrumFileBasic file = fromText(
        "**kern\t**kern\n"   // 0
        "4c\t4d\n"           // 1
        "*^\t*+\n"           // 2
        "*\t*\t*\t**text\n"  // 3
        ".\t.\t.\t.\n"       // 4
        "4e\t.\t4f\tla\n"    // 5
        "*x\t*x\t*\t*\n"     // 6
        ".\t.\t.\t.\n"       // 7
        "*v\t*v\t*\t*\n"     // 8
        ".\t.\t.\n"          // 9
        "*-\t*-\t*-\n");
    // Both halves of a split remember the token before it; an added spine
    // has none yet.
    EXPECT_EQ(file[4].getNullRefLine(0), 1);
    EXPECT_EQ(file[4].getNullRefLine(1), 1);
    EXPECT_EQ(file[4].getNullRefField(1), 0);
    EXPECT_EQ(file[4].getNullRefLine(2), 1);
    EXPECT_EQ(file[4].getNullRefField(2), 1);
    EXPECT_EQ(file[4].getNullRefLine(3), -1);
    EXPECT_EQ(file[4].getNullRefField(3), -1);
    EXPECT_EQ(file[5].getNullRefLine(1), 1);
    // After the exchange, field 0 holds what was field 1 and vice versa.
    EXPECT_EQ(file[7].getNullRefLine(0), 1);
    EXPECT_EQ(file[7].getNullRefField(0), 0);
    EXPECT_EQ(file[7].getNullRefLine(1), 5);
    EXPECT_EQ(file[7].getNullRefField(1), 0);
    EXPECT_STREQ(file.getNullRefToken(7, 1), "4e");
    // A join keeps the rightmost spine of its run.
    EXPECT_STREQ(file.getNullRefToken(9, 0), "4e");
    EXPECT_STREQ(file.getNullRefToken(9, 1), "4f");
    EXPECT_STREQ(file.getNullRefToken(9, 2), "la");
}

TEST(HumdrumFileRead, AnalysesRunAgainFromScratch)
{
    HumdrumFileBasic file = fromText("**kern\n4c\n.\n*-\n");
    file[1].setLine(".");
    file[1].setLine("4d");
    // Plants a wrong reference, so the check below passes only if the second analysis overwrites
    // old results. The track total is checked as well: it must stay 1 and not grow with each run.
    file[2].setNullRefLine(0, 99);
    file.analyzeSpines();
    file.analyzeNullTokens();
    EXPECT_EQ(file[2].getNullRefLine(0), 1);
    EXPECT_STREQ(file[1].getSpineInfo(0), "1");
    EXPECT_EQ(file.getMaxTracks(), 1);
    EXPECT_STREQ(file.getTrackExInterp(1), "**kern");
    // An edited line takes part in null references through another run of the analysis, after
    // which the "." below it gives the new text, "4e".
    file[1].setLine("4e");
    file.analyzeNullTokens();
    EXPECT_STREQ(file.getNullRefToken(2, 0), "4e");
}

TEST(HumdrumFileRead, PredictSpineCount)
{
    struct Case {
        const char* text;
        int count;
    };
    // Each plain or *x field leads to one spine, *^ and *+ to two, *- to none, and a whole run of
    // *v to one. So "*v\t*v\t*^" gives 1 + 2 = 3.
    const Case cases[] = {
        {"*^\t*", 3},     {"*+\t*", 3},    {"*-\t*", 1},  {"*x\t*x", 2},
        {"*v\t*v\t*v", 1}, {"*v\t*v\t*^", 3}, {"*-\t*-", 0}, {"*\t*v\t*v\t*", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HumdrumFileBasic::predictSpineCount(HumdrumLine(c.text)), c.count) << c.text;
    }
    // The second argument is the line number that the message repeats. A *v without a neighbouring
    // *v is fatal here just as it is in a full read.
    HumdrumLine single("*\t*v\t*", 12);
    EXPECT_FATAL(HumdrumFileBasic::predictSpineCount(single), Stream::Output,
                 "Error: single *v pathindicator on line: 12\n*\t*v\t*");
}

// Each round turns an info of length L into one of length 3L + 17: "2" becomes "((2)a)a ((2)a)b
// (2)b", 20 characters, then 77, 248, 761 and 2300. The cap of 1023 is thus first passed by a
// joined info in the fifth round, and 70 rounds uncapped would not fit in memory.
TEST(HumdrumFileRead, SpineInfoIsCappedWithoutChangingTracks)
{
    // Spine 2 splits twice and joins all three parts, 70 times over: such
    // joins never simplify, so its info triples each round until the cap.
    std::string text = "**kern\t**kern\n";
    const int rounds = 70;
    for (int r = 0; r < rounds; r++) {
        text += "*\t*^\n";
        text += "4c\t4d\t4e\n";
        text += "*\t*^\t*\n";
        text += "4c\t4d\t4e\t4f\n";
        text += "*\t*v\t*v\t*v\n";
        text += "4c\t4d\n";
    }
    text += "*-\t*-\n";
    HumdrumFileBasic file = fromText(text);

    // The same history worked out in full, while it is small enough.
    std::string uncapped = "2";
    bool cutSeen = false;
    // Kept as a pointer, because the comparison below is of addresses: track 1 never changes, so
    // each line must share this one string and not hold an equal copy.
    const char* sharedTrackOne = file[0].getSpineInfo(0);
    for (int r = 0; r < rounds; r++) {
        // A round adds 6 lines after the header. Counted from base, +1 is the data after the first
        // split, +3 the data after the second and +5 the data after the join.
        int base = 1 + 6 * r;
        const HumdrumLine& split = file[base + 1];
        const HumdrumLine& four = file[base + 3];
        const HumdrumLine& joined = file[base + 5];
        std::string a = "(" + uncapped + ")a";
        std::string b = "(" + uncapped + ")b";
        std::string aa = "(" + a + ")a";
        std::string ab = "(" + a + ")b";
        std::string next = aa + " " + ab + " " + b;
        // Past 200000 characters the full text stops growing and the exact comparison is skipped.
        // By then the infos are far beyond the cap, which keeps the first 1023 characters, and the
        // checks on tracks and lengths go on for the remaining rounds.
        if (next.size() < 200000) {
            EXPECT_EQ(split.getSpineInfo(1), a.substr(0, 1023)) << r;
            EXPECT_EQ(four.getSpineInfo(2), ab.substr(0, 1023)) << r;
            EXPECT_EQ(joined.getSpineInfo(1), next.substr(0, 1023)) << r;
            uncapped = next;
        }
        for (const HumdrumLine* line : {&split, &four, &joined}) {
            EXPECT_EQ(line->getSpineInfo(0), sharedTrackOne) << "track 1 info not shared";
            for (int f = 1; f < line->getFieldCount(); f++) {
                std::string info = line->getSpineInfo(f);
                EXPECT_LE(info.size(), 1023u);
                cutSeen = cutSeen || info.size() == 1023;
                EXPECT_EQ(line->getPrimaryTrack(f), 2) << r;
                EXPECT_EQ(line->getExInterpNum(f), 1);
            }
        }
        // Deep down, the innermost split letter of each part is "a".
        if (r > 0) {
            EXPECT_DOUBLE_EQ(split.getTrackValue(2), 2.0);
            EXPECT_DOUBLE_EQ(four.getTrackValue(3), 2.0);
        }
    }
    EXPECT_TRUE(cutSeen);
    EXPECT_NEAR(file[2].getTrackValue(2), 2.001, 1e-12);
    EXPECT_EQ(file.getMaxTracks(), 2);
    // Lines between two changes share one info string.
    EXPECT_EQ(file[2].getSpineInfo(1), file[3].getSpineInfo(1));
}

TEST(HumdrumFileRead, ReadingIsLinearInTheNumberOfLines)
{
    std::string text = "**kern\t**kern\n";
    const int count = 1 << 20;
    text.reserve(static_cast<size_t>(count) * 6 + 32);
    for (int i = 0; i < count; i++) {
        text += i % 2 ? "4c\t.\n" : "4d\t4e\n";
    }
    text += "*-\t*-\n";
    auto start = std::chrono::steady_clock::now();
    HumdrumFileBasic file = fromText(text);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(file.getNumLines(), count + 2);
    // The last data line is "4c\t.", at index count, and its null token refers to the "4e"
    // directly above it. A right answer here shows that references hold up to the end of a large
    // file.
    EXPECT_EQ(file[count].getNullRefLine(1), count - 1);
    // Generous even under sanitizers; growth in small steps takes minutes.
    EXPECT_LT(seconds, 20.0);
}

TEST(HumdrumFileRead, RandomFilesEitherReadOrFailCleanly)
{
    // Random scores whose spine paths mostly add up, with the odd broken
    // line: every file must read or end in one of its known failures, and what
    // is read must hang together.
    const char* const dataTokens[] = {".", "4c", "4c 4e", "8d", "."};
    const char* const anyTokens[] = {"*^", "*v", "*x", "*+", "*-", "**kern", "*", ".", "4c"};
    // The fixed seed makes each run produce the same 20000 texts, so a failure can be repeated.
    // The upper bits are used because the low bits of this kind of generator repeat after short
    // cycles.
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    int clean = 0;
    CaptureOutput quiet;
    for (int round = 0; round < 20000; round++) {
        int spines = 1 + static_cast<int>(next(3));
        std::string text;
        for (int f = 0; f < spines; f++) {
            text += f ? "\t**kern" : "**kern";
        }
        text += '\n';
        int lineCount = 1 + static_cast<int>(next(20));
        for (int l = 0; l < lineCount && spines > 0; l++) {
            std::string line;
            // Out of 20 line kinds, one is random fields that may break the score, one is a
            // comment, six are path lines and twelve are data lines.
            unsigned kind = next(20);
            if (kind == 0) {
                int fields = 1 + static_cast<int>(next(4));
                for (int f = 0; f < fields; f++) {
                    line += f ? "\t" : "";
                    line += anyTokens[next(sizeof anyTokens / sizeof anyTokens[0])];
                }
            } else if (kind == 1) {
                line = "!! comment";
            } else if (kind < 8) {
                for (int f = 0; f < spines; f++) {
                    static const char* const paths[] = {"*", "*", "*^", "*-", "*+", "*v", "*x"};
                    const char* token = paths[next(7)];
                    // These two tokens need a partner, so they are written in pairs and f skips
                    // the second field. In the last field, where there is no room for a pair, "*"
                    // takes their place. Otherwise predictSpineCount below, which is called
                    // outside the try block, would fail on a single *v.
                    if (std::string(token) == "*v" || std::string(token) == "*x") {
                        if (f + 1 < spines) {
                            line += (f ? "\t" : "") + std::string(token) + "\t" + token;
                            f++;
                            continue;
                        }
                        token = "*";
                    }
                    line += (f ? "\t" : "") + std::string(token);
                }
                // The count is taken from the finished line and not added up token by token,
                // because neighbouring pairs merge: two *v pairs side by side are one run of four
                // and leave one spine, not two.
                spines = HumdrumFileBasic::predictSpineCount(HumdrumLine(line.c_str()));
            } else {
                for (int f = 0; f < spines; f++) {
                    line += f ? "\t" : "";
                    line += dataTokens[next(sizeof dataTokens / sizeof dataTokens[0])];
                }
            }
            text += line + "\n";
        }
        try {
            HumdrumFileBasic file = fromText(text);
            clean++;
            for (int i = 0; i < file.getNumLines(); i++) {
                const HumdrumLine& line = file[i];
                ASSERT_EQ(line.getLineNumber(), i + 1);
                for (int f = 0; f < line.getFieldCount(); f++) {
                    if (isSpineLineType(line.getType())) {
                        int track = line.getPrimaryTrack(f);
                        ASSERT_GE(track, 1) << text;
                        ASSERT_LE(track, file.getMaxTracks()) << text;
                        ASSERT_LE(std::string(line.getSpineInfo(f)).size(), 1023u);
                    }
                    // A reference must point backwards, to a data line, and to a token that is not
                    // itself null. Lines or fields without a reference give a negative number and
                    // are skipped.
                    int ref = line.getNullRefLine(f);
                    if (ref >= 0) {
                        ASSERT_LT(ref, i) << text;
                        ASSERT_TRUE(file[ref].isData()) << text;
                        ASSERT_STRNE(file.getNullRefToken(i, f), ".") << text;
                    }
                }
            }
        } catch (const FatalError& e) {
            ASSERT_FALSE(e.message().empty());
        }
    }
    // At least a quarter of the texts must read to the end, or the checks on what was read would
    // prove little.
    EXPECT_GT(clean, 5000);
}

TEST(HumdrumFileRead, TracksSurviveJoinsOfCutInfos)
{
    // One spine of ten is split and its left half ended, again and again, so
    // its info nests deeper than the cap; the halves of a last split, whose
    // infos are both cut, then join and split once more. Near the cap the
    // track number itself may be cut ("(((1" of "(((10)b"), so the
    // readings must come from the spine's history, not from the cut text.
    struct Case {
        int field;
        int track;
        double value;  // every nested half is a "b" side
    };
    const Case cases[] = {{9, 10, 10.0}, {0, 1, 1.001}};
    for (const Case& c : cases) {
        // Each nesting level puts one "(" in front. For track 10 at depth 1021, a further split
        // gives 1022 of them, which leaves room for only the "1" of "10"; at depth 1022 the 1023
        // parentheses leave no digit at all. The range therefore covers infos from well readable
        // to unreadable.
        for (int depth = 1016; depth <= 1022; depth++) {
            // Builds one line of ten fields with "*" everywhere but in the tested field. A second
            // token adds an eleventh field beside it, for lines where that spine is split.
            auto row = [&](const char* here, const char* nextToIt = nullptr) {
                std::string line;
                for (int f = 0; f < 10; f++) {
                    line += f ? "\t" : "";
                    line += f == c.field ? here : "*";
                    if (f == c.field && nextToIt != nullptr) {
                        line += std::string("\t") + nextToIt;
                    }
                }
                return line + "\n";
            };
            std::string text;
            for (int f = 0; f < 10; f++) {
                text += f ? "\t**kern" : "**kern";
            }
            text += "\n";
            for (int d = 0; d < depth; d++) {
                // Split, then end the left half: the right half lives on with one more level of
                // nesting, and the line is back to ten fields.
                text += row("*^");
                text += row("*-", "*");
            }
            text += row("*^");
            text += row("*v", "*v");
            text += row("*^");
            text += row("4c", "4d");
            text += row("*v", "*v");
            text += row("4e");
            text += "*-\t*-\t*-\t*-\t*-\t*-\t*-\t*-\t*-\t*-\n";
            HumdrumFileBasic file = fromText(text);
            // Covers the last five lines before the closing one: join, split, data, join and data.
            for (int i = file.getNumLines() - 6; i < file.getNumLines() - 1; i++) {
                const HumdrumLine& line = file[i];
                // Visits the tested spine only. With 11 fields the bound is c.field + 2, so both
                // halves are read; with 10 fields it is c.field + 1, just the one spine.
                for (int f = c.field; f < c.field + line.getFieldCount() - 9; f++) {
                    EXPECT_EQ(line.getPrimaryTrack(f), c.track)
                        << "depth " << depth << ", line " << i + 1;
                    EXPECT_NEAR(line.getTrackValue(f), c.value, 1e-12)
                        << "depth " << depth << ", line " << i + 1;
                    EXPECT_LE(std::string(line.getSpineInfo(f)).size(), 1023u);
                }
            }
        }
    }
}
