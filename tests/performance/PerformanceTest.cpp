#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "FatalTesting.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/performance/CsvWriter.h"
#include "tonaria/performance/JsonWriter.h"
#include "tonaria/performance/ListingWriter.h"
#include "tonaria/performance/MidiWriter.h"
#include "tonaria/performance/OutputSink.h"
#include "tonaria/performance/Performance.h"

namespace {

// Two voices, a repeat by the default list, a tempo change and a note that
// ends after the next one starts, so that the NoteOffs must be sorted in.
const char* const kScore =
    "!!!OTL: Round\n"
    "**kern\t**kern\n"
    "*>[A,A,B]\t*>[A,A,B]\n"
    "*>A\t*>A\n"
    "*MM120\t*\n"
    "=1\t=1\n"
    "2c\t4e\n"
    ".\t4f\n"
    "*>B\t*>B\n"
    "=2\t=2\n"
    "4g\t4a\n"
    "*-\t*-\n";

tonaria::HumdrumScore scoreOf(const char* text)
{
    tonaria::HumdrumScore score;
    score.readString(text);
    return score;
}

std::string listingOf(const tonaria::Performance& performance)
{
    tonaria::StringSink out;
    tonaria::writeListing(performance, out);
    return out.text();
}

}  // namespace

// Each note's events are its own NoteOn and NoteOff after the sort, and it
// knows its line in the performance and in the file as read.
TEST(Perform, NotesPointAtTheirEventsAndAtBothLines)
{
    const tonaria::Performance played =
        tonaria::perform(scoreOf(kScore), {.expansion = tonaria::ExpansionChoice::Default});
    ASSERT_TRUE(played.expansion().has_value());
    const auto& events = played.events();
    ASSERT_EQ(played.notes().size(), 8u);  // A twice (3 notes), B once (2)
    for (std::size_t i = 1; i < static_cast<std::size_t>(events.getSize()); i++) {
        EXPECT_LE(tonaria::compareEvents(events[static_cast<int>(i) - 1], events[static_cast<int>(i)]), 0);
    }
    int later = 0;
    for (const tonaria::NoteDetail& note : played.notes()) {
        const tonaria::EventRecord& on = events[note.event];
        const tonaria::EventRecord& off = events[note.offEvent];
        EXPECT_EQ(on.kind, tonaria::EVENT_NOTE_ON);
        EXPECT_EQ(off.kind, tonaria::EVENT_NOTE_OFF);
        EXPECT_EQ(on.sequence, off.sequence);
        EXPECT_EQ(played.expansion()->originalLine(note.line), note.fileLine);
        EXPECT_STREQ(played.score()[note.line].getLine(), scoreOf(kScore)[note.fileLine].getLine());
        later += note.line != note.fileLine;
    }
    EXPECT_GT(later, 0) << "the second A and B stand later in the performance";
}

// Without the listing's order the events stay as walked, and every writer
// still writes what it writes for the ordered performance.
TEST(Perform, TheWritersDoNotDependOnTheOrderAsked)
{
    tonaria::PerformanceRequest ordered{.dynamics = true, .expansion = tonaria::ExpansionChoice::Default};
    tonaria::PerformanceRequest walked = ordered;
    walked.listingOrder = false;
    const tonaria::Performance a = tonaria::perform(scoreOf(kScore), ordered);
    const tonaria::Performance b = tonaria::perform(scoreOf(kScore), walked);
    EXPECT_EQ(listingOf(a), listingOf(b));
    for (auto format : {tonaria::TableFormat::Csv, tonaria::TableFormat::Tsv}) {
        tonaria::StringSink x;
        tonaria::StringSink y;
        tonaria::writeNoteTable(a, format, x);
        tonaria::writeNoteTable(b, format, y);
        EXPECT_EQ(x.text(), y.text());
    }
    tonaria::StringSink x;
    tonaria::StringSink y;
    tonaria::writeJson(a, "round.krn", x);
    tonaria::writeJson(b, "round.krn", y);
    EXPECT_EQ(x.text(), y.text());
    EXPECT_EQ(tonaria::midiBytes(a), tonaria::midiBytes(b));
}

// A score given as is is borrowed and analysed in place; one moved in is
// kept; a performance moved elsewhere still lists the same.
TEST(Perform, BorrowedKeptAndMoved)
{
    tonaria::HumdrumScore score = scoreOf(kScore);
    const tonaria::Performance borrowed = tonaria::perform(score);
    EXPECT_EQ(&borrowed.score(), &score);
    EXPECT_TRUE(score.isRhythmAnalyzed());
    tonaria::Performance kept = tonaria::perform(scoreOf(kScore));
    const std::string text = listingOf(kept);
    EXPECT_EQ(listingOf(borrowed), text);
    const tonaria::Performance moved = std::move(kept);
    EXPECT_EQ(listingOf(moved), text);
    EXPECT_FALSE(moved.expansion().has_value());
}

TEST(Perform, AListThatDoesNotExistFails)
{
    tonaria::ThrowOnFailure guard;
    tonaria::PerformanceRequest request{.expansion = tonaria::ExpansionChoice::Named, .expansionList = "none"};
    tonaria::FatalError error = tonaria::testing_support::catchFatal([&] { tonaria::perform(scoreOf(kScore), request); });
    EXPECT_FALSE(error.message().empty());
}
