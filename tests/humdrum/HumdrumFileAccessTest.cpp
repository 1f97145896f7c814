/*
 * Exercises HumdrumFileBasic as a container of lines: indexed access, queries, appending, copying,
 * filtering, extracting a field, printing and writing. Typically a short text is parsed, an
 * operation is applied, and exact tokens, numbers or messages are compared. A thread through the
 * tests is which data survives: parsing works out tracks, spine info and null references, and
 * appended, extracted or filtered lines keep some of it or none. The write tests use real files,
 * and the one that changes the process-wide umask puts it back.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>

#include "FatalTesting.h"
#include "HumdrumTestUtil.h"
#include "tonaria/humdrum/HumdrumFileBasic.h"

using namespace tonaria;
using namespace humdrum_test;

namespace {

const char* const kTwoSpines =
    "!!!COM: Nobody\n"
    "**kern\t**kern\n"
    "4c\t.\n"
    ".\t.\n"
    ".\t4e\n"
    "=1\t=1\n"
    "*-\t*-\n";

void limitFileSize(rlim_t bytes)
{
    // SIGXFSZ ends the process by default; once ignored, a write past the limit fails with an
    // error that the caller can report.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    limit.rlim_cur = bytes;
    // Lowering the hard limit cannot be taken back without privilege, so this belongs in a child
    // process.
    limit.rlim_max = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

TEST(HumdrumFileAccess, LineIndexIsChecked)
{
    HumdrumFileBasic file;
    for (int i = 0; i < 10; i++) {
        file.appendLine("!! comment");
    }
    EXPECT_FATAL(file[10], Stream::Error,
                 "Error: maximum line index is: 9, but you asked for line index: 10");
    EXPECT_FATAL(file[-1], Stream::Error,
                 "Error: maximum line index is: 9, but you asked for line index: -1");
    const HumdrumFileBasic& constant = file;
    EXPECT_FATAL(constant[10], Stream::Error,
                 "Error: maximum line index is: 9, but you asked for line index: 10");
    EXPECT_FATAL(file.getLine(12), Stream::Error,
                 "Error: maximum line index is: 9, but you asked for line index: 12");
    EXPECT_FATAL(HumdrumFileBasic().getLine(0), Stream::Error,
                 "Error: maximum line index is: -1, but you asked for line index: 0");
    EXPECT_FATAL_EXIT(file[10],
                      "Error: maximum line index is: 9, but you asked for line index: 10");
}

TEST(HumdrumFileAccess, LineQueries)
{
    HumdrumFileBasic file = fromText(kTwoSpines);
    EXPECT_EQ(file.getNumLines(), 7);
    EXPECT_STREQ(file.getLine(2), "4c\t.");
    EXPECT_EQ(file.getType(0), LINE_BIBLIOGRAPHIC);
    EXPECT_EQ(file.getSpineFieldCount(0), 0);
    EXPECT_EQ(file.getSpineFieldCount(5), 2);
    EXPECT_EQ(file.getSegmentCount(), 1);
    EXPECT_EQ(file.getMaxTracks(), 2);
    EXPECT_STREQ(file.getTrackExInterp(2), "**kern");
    // Tracks count from 1 but the array behind them from 0: track 3 asks for location 2, and two
    // tracks end at 1.
    EXPECT_FATAL(file.getTrackExInterp(3), Stream::Error,
                 "Error: accessing invalid array location 2 Maximum is 1");
    EXPECT_STREQ(file.getNullRefToken(3, 0), "4c");
    // Empty because no token stands above it in the second spine; the next check is empty because
    // 4c is not a null token.
    EXPECT_STREQ(file.getNullRefToken(3, 1), "");
    EXPECT_STREQ(file.getNullRefToken(2, 0), "");
    // A reference handed out stays valid while lines are appended.
    const char* token = file[2].getToken(0);
    for (int i = 0; i < 5000; i++) {
        file.appendLine("!! more");
    }
    EXPECT_STREQ(token, "4c");
}

TEST(HumdrumFileAccess, AppendedLinesAreNotAnalysed)
{
    HumdrumFileBasic file = fromText(kTwoSpines);
    file.appendLine("4c");
    EXPECT_EQ(file.getNumLines(), 8);
    EXPECT_EQ(file.getType(7), LINE_DATA);
    // The type comes from the text of the line, but what depends on its place in a file keeps its
    // unset value: no interpretation, no spine info, line number -1.
    EXPECT_EQ(file[7].getExInterpNum(0), ENUM_NONE);
    EXPECT_STREQ(file[7].getSpineInfo(0), "");
    EXPECT_EQ(file[7].getLineNumber(), -1);

    HumdrumLine line("8d\t8e", 3);
    line.setSpineInfo(0, "1");
    file.appendLine(line);
    file.appendLine(&line);
    EXPECT_EQ(file.getNumLines(), 10);
    EXPECT_STREQ(file[9].getSpineInfo(0), "1");
    EXPECT_EQ(file[9].getLineNumber(), 3);
    line.setToken(0, "changed");
    EXPECT_STREQ(file[8].getToken(0), "8d");
}

TEST(HumdrumFileAccess, CopyAssignAndClear)
{
    HumdrumFileBasic file = fromText(kTwoSpines);
    HumdrumFileBasic copy(file);
    EXPECT_EQ(copy.getNumLines(), 7);
    EXPECT_EQ(copy.getMaxTracks(), 2);
    EXPECT_STREQ(copy.getTrackExInterp(1), "**kern");
    EXPECT_EQ(copy[3].getNullRefLine(0), 2);
    copy[2].setToken(0, "2g");
    EXPECT_STREQ(file[2].getToken(0), "4c");

    HumdrumFileBasic assigned = fromText("**kern\n*-\n");
    assigned = file;
    EXPECT_EQ(assigned.getNumLines(), 7);
    EXPECT_STREQ(assigned.getLine(4), ".\t4e");
    const HumdrumFileBasic& self = assigned;
    // An assignment that emptied its target before reading the source would lose everything here.
    assigned = self;
    EXPECT_EQ(assigned.getNumLines(), 7);
    EXPECT_STREQ(assigned.getLine(4), ".\t4e");
    EXPECT_EQ(assigned.getMaxTracks(), 2);

    assigned.clear();
    EXPECT_EQ(assigned.getNumLines(), 0);
    EXPECT_EQ(assigned.getMaxTracks(), 0);
    EXPECT_FATAL(assigned.getTrackExInterp(1), Stream::Error,
                 "Error: accessing invalid array location 0 Maximum is -1");
    EXPECT_EQ(file.getNumLines(), 7);
}

TEST(HumdrumFileAccess, RemoveNullDataLines)
{
    HumdrumFileBasic file = fromText(
        "**kern\t**kern\n"
        "4c\t.\n"
        ".\t.\n"
        ".\t4e\n"
        "!\t!\n"
        "*-\t*-\n");
    HumdrumFileBasic kept = file.removeNullDataLines();
    // Six lines become five: the one with two null tokens goes, while the one with 4e has a token
    // that is not null and the comment is not a data line.
    ASSERT_EQ(kept.getNumLines(), 5);
    EXPECT_STREQ(kept.getLine(1), "4c\t.");
    EXPECT_STREQ(kept.getLine(2), ".\t4e");
    // The track total is not carried over, although the copied lines keep their spine info.
    EXPECT_EQ(kept.getMaxTracks(), 0);
    EXPECT_STREQ(kept[1].getSpineInfo(0), "1");  // lines are copied whole
    EXPECT_EQ(file.getNumLines(), 6);
}

TEST(HumdrumFileAccess, ExtractField)
{
    HumdrumFileBasic file = fromText(
        "!!!OTL: x\n"
        "**kern\t**text\n"
        "4c\tla\n"
        "*-\t*-\n");
    HumdrumFileBasic last = file.extractField(-1);
    ASSERT_EQ(last.getNumLines(), 4);
    EXPECT_STREQ(last.getLine(0), "!!!OTL: x");
    EXPECT_STREQ(last.getLine(1), "**text");
    EXPECT_STREQ(last.getLine(2), "la");
    // The field keeps its interpretation number but not its spine info or line number.
    EXPECT_EQ(last[2].getExInterpNum(0), file[2].getExInterpNum(1));
    EXPECT_STREQ(last[2].getSpineInfo(0), "");
    EXPECT_EQ(last[2].getLineNumber(), -1);
    EXPECT_EQ(last.getMaxTracks(), 0);

    HumdrumFileBasic first = file.extractField(0);
    EXPECT_STREQ(first.getLine(2), "4c");
    EXPECT_EQ(first[2].getExInterpNum(0), 1);
    EXPECT_FATAL(file.extractField(2), Stream::Error,
                 "Error trying to access invalid spine field: 2");
}

TEST(HumdrumFileAccess, PrintAndStreamOutput)
{
    HumdrumFileBasic file = fromText("**kern\n4c\n*-\n");
    std::ostringstream printed;
    file.print(printed);
    EXPECT_EQ(printed.str(), "**kern\n4c\n*-\n");
    std::ostringstream streamed;
    streamed << file;
    EXPECT_EQ(streamed.str(), "**kern\n4c\n*-\n");
    file[1].setToken(0, "8d");
    // Empties the stream, so that the comparison sees the second output alone. The changed token
    // must appear in it, not the text the line was read from.
    streamed.str("");
    streamed << file;
    EXPECT_EQ(streamed.str(), "**kern\n8d\n*-\n");
}

TEST(HumdrumFileAccess, PrintFlushesEveryLineTheStreamOperatorNone)
{
    // Counts the flushes that reach the stream's buffer.
    class CountingBuffer : public std::stringbuf {
    public:
        int flushes = 0;

    protected:
        // std::flush and std::endl reach the buffer through this call, so the three lines printed
        // below are expected to give three flushes.
        int sync() override
        {
            flushes++;
            return std::stringbuf::sync();
        }
    };
    HumdrumFileBasic file = fromText("**kern\n4c\n*-\n");
    CountingBuffer printed;
    std::ostream printStream(&printed);
    file.print(printStream);
    EXPECT_EQ(printed.flushes, 3);
    CountingBuffer streamed;
    std::ostream plainStream(&streamed);
    plainStream << file;
    EXPECT_EQ(streamed.flushes, 0);
    EXPECT_EQ(streamed.str(), printed.str());
}

TEST(HumdrumFileAccess, WriteCreatesANewFile)
{
    std::string source = writeTemp("**kern\n4c\n*-\n", "source.krn");
    HumdrumFileBasic file(source.c_str());
    std::string target = tempPath("written.krn");
    // A fixed mask makes the mode predictable: 0664 less 022 is 0644, and with a mask of 0 further
    // down the full 0664 remains.
    mode_t old = ::umask(022);
    file.write(target.c_str());
    ::umask(old);
    // The constructor kept the final empty read, which becomes a line.
    EXPECT_EQ(readFile(target), "**kern\n4c\n*-\n\n");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    std::string group = tempPath("group.krn");
    old = ::umask(0);
    file.write(group.c_str());
    ::umask(old);
    ASSERT_EQ(::stat(group.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0664u);
}

TEST(HumdrumFileAccess, WriteNeverReplacesAFile)
{
    HumdrumFileBasic file = fromText("**kern\n4c\n*-\n");
    std::string existing = writeTemp("keep me\n", "existing.krn");
    EXPECT_FATAL(file.write(existing.c_str()), Stream::Error,
                 "Error: could not open file for writing: " + existing +
                     "\nPerhaps it already exists?");
    EXPECT_EQ(readFile(existing), "keep me\n");

    // Nor the file a symbolic link points at.
    std::string pointed = writeTemp("keep me too\n", "pointed.krn");
    std::string link = tempPath("link.krn");
    ASSERT_EQ(::symlink(pointed.c_str(), link.c_str()), 0);
    EXPECT_FATAL(file.write(link.c_str()), Stream::Error,
                 "Error: could not open file for writing: " + link +
                     "\nPerhaps it already exists?");
    EXPECT_EQ(readFile(pointed), "keep me too\n");

    // A missing folder gives the same message as an existing file.
    std::string noFolder = tempPath("missing-folder") + "/x.krn";
    EXPECT_FATAL(file.write(noFolder.c_str()), Stream::Error,
                 "Error: could not open file for writing: " + noFolder +
                     "\nPerhaps it already exists?");
    EXPECT_FATAL_EXIT(file.write(existing.c_str()),
                      "Error: could not open file for writing: .*\nPerhaps it already exists\\?");
}

TEST(HumdrumFileAccess, FailedWriteIsReported)
{
    // A file-size limit makes the writes themselves fail.
    std::string target = tempPath("limited.krn");
    std::string text = "**kern\n";
    for (int i = 0; i < 20000; i++) {
        text += "4c\n";
    }
    text += "*-\n";
    // The text is 7 + 20000 * 3 + 3 = 60010 bytes, far above the limit of 1024. The limit is set
    // in the child that EXPECT_EXIT starts, so later tests can still write.
    HumdrumFileBasic file = fromText(text);
    EXPECT_EXIT(
        {
            limitFileSize(1024);
            setFatalThrows(false);
            file.write(target.c_str());
        },
        ::testing::ExitedWithCode(1),
        "Error: could not open file for writing: .*\nPerhaps it already exists\\?");
}
