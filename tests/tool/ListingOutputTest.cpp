/*
 * Checks that a listing reaches its destination unchanged and that a failed write ends in a fatal
 * error naming that destination. The same two events go through writeListing into standard output,
 * a real file, a string and a device that is full. Writing and finish are checked together, so an
 * error counts whichever of the two reports it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>

#include "FatalTesting.h"
#include "tonaria/performance/OutputFile.h"
#include "TestFiles.h"
#include "tonaria/performance/EventOrder.h"
#include "tonaria/performance/ListingWriter.h"
#include "tonaria/performance/OutputSink.h"

using tonaria::EventRecord;

namespace {

// The arguments come with time before value, while the record takes value first; the pointer field
// is left null.
EventRecord makeEvent(int kind, double time, int value, double data1, double data2, double sequence)
{
    return EventRecord{kind, value, time, nullptr, data1, data2, sequence};
}

// A stream buffer whose every write fails, as on a full disk.
class FullDevice : public std::streambuf {
protected:
    // Single characters and blocks take different paths through a stream buffer, so both have to
    // fail.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

tonaria::DynArray<EventRecord> twoEvents()
{
    tonaria::DynArray<EventRecord> list;
    list.allowGrowth(true);
    // Appended with the later event first, so that the ordering step has something to do: 0.5 must
    // come before 1.5.
    list.append(makeEvent(tonaria::EVENT_NOTE_OFF, 1.5, 1, 60, 64, 0));
    list.append(makeEvent(tonaria::EVENT_NOTE_ON, 0.5, 1, 60, 64, 0));
    tonaria::orderEvents(list);
    return list;
}

}  // namespace

TEST(ListingOutput, StandardOutputWriteErrorIsFatal)
{
    FullDevice full;
    std::streambuf* old = std::cout.rdbuf(&full);
    tonaria::DynArray<EventRecord> events = twoEvents();
    EXPECT_FATAL(
        {
            tonaria::OutputFile out("the listing");
            tonaria::writeListing(events, out);
            out.finish();
        },
        tonaria::Stream::Error, "Error: cannot write the listing to standard output");
    // Has to happen before full is destroyed at the end of the test, or cout would keep pointing
    // to a dead buffer.
    std::cout.rdbuf(old);
    std::cout.clear();
}

// A file destination gets the same bytes as any other sink, and a failed
// write names the file.
TEST(ListingOutput, FileSinkWritesTheListingAndReportsItsErrors)
{
    tonaria::DynArray<EventRecord> events = twoEvents();
    tonaria::StringSink text;
    tonaria::writeListing(events, text);
    // Without this, two empty listings would pass the comparison below.
    ASSERT_FALSE(text.text().empty());

    std::string path = tonaria::testing_support::tempPath("listing.txt");
    {
        // The inner block ends the life of the OutputFile before the file is read back.
        tonaria::OutputFile file("the listing", path);
        tonaria::writeListing(events, file);
        file.finish();
    }
    EXPECT_EQ(tonaria::testing_support::readFile(path), text.text());

    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    // Opening this device succeeds and only writing to it fails, so the object can be made outside
    // the checked block.
    tonaria::OutputFile full("the listing", "/dev/full");
    EXPECT_FATAL(
        {
            tonaria::writeListing(events, full);
            full.finish();
        },
        tonaria::Stream::Error, "Error: cannot write the listing to /dev/full: No space left on device");
}
