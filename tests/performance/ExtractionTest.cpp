#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FatalTesting.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/performance/EventExtraction.h"
#include "tonaria/performance/EventRecord.h"

using tonaria::EventRecord;

namespace {

// A score read from a temporary file and analysed as the tool does, in
// quarter notes.
class ScoreFile {
public:
    explicit ScoreFile(const std::string& text)
        : score_(tonaria::testing_support::writeTemp(text).c_str())
    {
        score_.analyzeRhythm("4", 0);
    }
    tonaria::HumdrumScore& score() { return score_; }

private:
    tonaria::HumdrumScore score_;
};

// The events as the walk appends them; counter numbers them.
std::vector<EventRecord> extract(tonaria::HumdrumScore& score, const tonaria::ExtractionSettings& settings,
                                 int& counter)
{
    tonaria::DynArray<EventRecord> events;
    events.setGrowth(100000);
    events.allowGrowth(true);
    tonaria::extractEvents(score, events, settings, counter);
    return std::vector<EventRecord>(events.begin(), events.end());
}

std::vector<EventRecord> extract(tonaria::HumdrumScore& score, const tonaria::ExtractionSettings& settings = {})
{
    int counter = 0;
    return extract(score, settings, counter);
}

struct Expected {
    int kind;
    double time;
    int value;
    const char* text;  // null: no text
    double data1;
    double data2;
    int sequence;  // relative to the first event
};

void expectEvents(const std::vector<EventRecord>& events, const std::vector<Expected>& expected)
{
    ASSERT_EQ(events.size(), expected.size());
    double first = events.empty() ? 0 : events[0].sequence;
    for (size_t i = 0; i < events.size(); i++) {
        const EventRecord& e = events[i];
        const Expected& x = expected[i];
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(e.kind, x.kind);
        EXPECT_NEAR(e.time, x.time, 1e-9);
        EXPECT_EQ(e.value, x.value);
        if (x.text == nullptr) {
            EXPECT_EQ(e.text, nullptr);
        } else {
            ASSERT_NE(e.text, nullptr);
            EXPECT_STREQ(e.text, x.text);
        }
        EXPECT_DOUBLE_EQ(e.data1, x.data1);
        EXPECT_NEAR(e.data2, x.data2, 1e-9);
        EXPECT_EQ(e.sequence - first, x.sequence);
    }
}

}  // namespace

TEST(ExtractEvents, EveryKindInLineOrderWithItsFields)
{
    ScoreFile file(
        "!!!OTL: Test\n"
        "!! hello\n"
        "**kern\t**kern\n"
        "*Iflt\t*Ipiano\n"
        "*k[f#]\t*k[b-]\n"
        "*MM120\t*\n"
        "=3\t=3\n"
        "[4c 4e\t4r\n"
        "4c]\t8g\n"
        ".\t8a\n"
        "*-\t*-\n");
    using namespace tonaria;
    // At MM 120 a quarter note lasts 0.5 s; the tie makes c last two.
    expectEvents(extract(file.score()),
                 {
                     {EVENT_BIBLIOGRAPHIC, 0, 0, "OTL: Test", 0, 0, 0},
                     {EVENT_COMMENT, 0, 0, "hello", 0, 0, 1},
                     {EVENT_INSTRUMENT, 0, 0, "flt", 1, 0, 2},
                     {EVENT_INSTRUMENT, 0, 0, "piano", 2, 0, 3},
                     {EVENT_KEY_SIGNATURE, 0, 1, nullptr, 0, 0, 4},
                     {EVENT_TEMPO, 0, 0, nullptr, 0, 120, 5},
                     {EVENT_MEASURE, 0, 3, nullptr, 0, 0, 6},
                     {EVENT_NOTE_ON, 0, 1, nullptr, 60, 64, 7},
                     {EVENT_NOTE_OFF, 1.0, 1, nullptr, 60, 64, 7},
                     {EVENT_NOTE_ON, 0, 1, nullptr, 64, 64, 8},
                     {EVENT_NOTE_OFF, 0.5, 1, nullptr, 64, 64, 8},
                     {EVENT_NOTE_ON, 0.5, 2, nullptr, 67, 64, 9},
                     {EVENT_NOTE_OFF, 0.75, 2, nullptr, 67, 64, 9},
                     {EVENT_NOTE_ON, 0.75, 2, nullptr, 69, 64, 10},
                     {EVENT_NOTE_OFF, 1.0, 2, nullptr, 69, 64, 10},
                 });
}

TEST(ExtractEvents, TextsReferToTheScoreLines)
{
    ScoreFile file("!! a comment\n**kern\n*Iviola\n4c\n*-\n");
    std::vector<EventRecord> events = extract(file.score());
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].text, file.score()[0].getToken(0) + 3);
    EXPECT_EQ(events[1].text, file.score()[2].getToken(0) + 2);
}

// The clock counts quarter notes whatever the meter: an eighth note at
// MM 60 always takes half a second, and a half note two seconds.
TEST(ExtractEvents, ClockFollowsQuarterNotesInEveryMeter)
{
    ScoreFile file(
        "**kern\n*M6/8\n8c\n4.d\n=1\n*M2/2\n2e\n2f\n=2\n*M3/4\n4g\n*-\n");
    std::vector<double> noteOns, noteOffs;
    for (const EventRecord& e : extract(file.score())) {
        if (e.kind == tonaria::EVENT_NOTE_ON) {
            noteOns.push_back(e.time);
        } else if (e.kind == tonaria::EVENT_NOTE_OFF) {
            noteOffs.push_back(e.time);
        }
    }
    const std::vector<double> ons = {0, 0.5, 2, 4, 6};
    const std::vector<double> offs = {0.5, 2, 4, 6, 7};
    ASSERT_EQ(noteOns.size(), ons.size());
    for (size_t i = 0; i < ons.size(); i++) {
        EXPECT_NEAR(noteOns[i], ons[i], 1e-9) << i;
        EXPECT_NEAR(noteOffs[i], offs[i], 1e-9) << i;
    }
}

TEST(ExtractEvents, NumberingContinuesAcrossExtractions)
{
    ScoreFile file("**kern\n4c\n=1\n*-\n");
    int counter = 0;
    std::vector<EventRecord> first = extract(file.score(), {}, counter);
    std::vector<EventRecord> second = extract(file.score(), {}, counter);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0].sequence, first[2].sequence + 1);
    EXPECT_EQ(counter, static_cast<int>(second[2].sequence) + 1);
}

TEST(ExtractEvents, ZeroTempoOnKernSpineIsFatal)
{
    ScoreFile zero("**kern\t**kern\n4c\t4e\n*\t*MM0.0\n4d\t4f\n*-\t*-\n");
    EXPECT_FATAL(extract(zero.score()), tonaria::Stream::Error,
                 "Error: tempo of zero on line 3: *MM0.0");

    // Outside the **kern spines a marking sets no tempo and so is harmless.
    ScoreFile ignored("**text\t**kern\n*MM0\t*\nx\t4c\n*-\t*-\n");
    std::vector<EventRecord> events = extract(ignored.score());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NEAR(events[1].time, 1.0, 1e-9);
}

// A tempo that no time can follow is an error naming the marking's line,
// worded as the zero tempo's; "*MMinf" and "*MMnan" name no number, so set
// no tempo, and slow tempos list as long as every time stays finite.
TEST(ExtractEvents, TempoThatBreaksTheClockIsFatal)
{
    struct Case {
        const char* score;
        const char* message;  // null: lists
    };
    const Case cases[] = {
        {"**kern\n4c\n*MM1e400\n4d\n*-\n", "Error: tempo too large on line 3: *MM1e400"},
        {"**kern\n4c\n*MM1e-320\n4d\n*-\n", "Error: tempo too small on line 3: *MM1e-320"},
        // decimal only: the 'x' ends the number
        {"**kern\n*MM0x10\n4c\n*-\n", "Error: tempo of zero on line 2: *MM0x10"},
        // finite at the tempo, infinite only at the NoteOff of a long note
        {"**kern\n*MM1e-300\n4c\n1%1000d\n*-\n", "Error: tempo too small on line 2: *MM1e-300"},
        // the clock, not a NoteOff, leaves the range: the tempo of the lines
        // before counts, though a later line sets a sound one
        {"**kern\t**kern\n*MM1e-300\t*\n1%1000c\t.\n*MM60\t*\n4d\t4e\n*-\t*-\n",
         "Error: tempo too small on line 2: *MM1e-300"},
        {"**kern\n*MMinf\n4c\n*MMnan\n4d\n*-\n", nullptr},
        {"**kern\n*MM0.0000001\n4c\n*MM1e-300\n4d\n*-\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        ScoreFile file(c.score);
        if (c.message != nullptr) {
            EXPECT_FATAL(extract(file.score()), tonaria::Stream::Error, c.message);
            continue;
        }
        for (const EventRecord& event : extract(file.score())) {
            EXPECT_TRUE(std::isfinite(event.time)) << "kind " << event.kind;
        }
    }
}

// With no marking in force, the message names the line whose time left the
// range and the default tempo.
TEST(ExtractEvents, DefaultTempoThatBreaksTheClockIsFatal)
{
    ScoreFile file("**kern\n4c\n1%1000d\n*-\n");
    EXPECT_FATAL(extract(file.score(), {.defaultTempo = 1e-300}), tonaria::Stream::Error,
                 "Error: default tempo too small for the times on line 3: 1e-300");
}

TEST(ExtractEvents, BarlinesCanBeLeftOut)
{
    ScoreFile file("**kern\n=1\n4c\n=2\n*-\n");
    std::vector<EventRecord> events = extract(file.score(), {.barlines = false});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, tonaria::EVENT_NOTE_ON);
    EXPECT_EQ(events[1].kind, tonaria::EVENT_NOTE_OFF);
}

TEST(ExtractEvents, PitchClassesAndTheDefaultTempo)
{
    ScoreFile file("**kern\n4B#\n4dd-\n*-\n");
    std::vector<EventRecord> events = extract(file.score(), {.defaultTempo = 30, .pitchClass = true});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].data1, 0);  // B sharp sounds as C
    EXPECT_EQ(events[2].data1, 1);  // d flat
    EXPECT_NEAR(events[1].time, 2.0, 1e-9);
    EXPECT_NEAR(events[2].time, 2.0, 1e-9);
}

// The list is reserved once for the events the score can give: never too
// few (it would have to grow, here by a step far larger than the score),
// and not a slot for every null token, rest or tie end, which make up most
// fields of a many-voiced score.
TEST(ExtractEvents, ListIsReservedOnceForTheSoundingNotes)
{
    constexpr int step = 1000000;
    auto reserved = [](tonaria::HumdrumScore& score, int& count) {
        tonaria::DynArray<EventRecord> events;
        events.setGrowth(step);
        events.allowGrowth(true);
        int counter = 0;
        tonaria::extractEvents(score, events, {}, counter);
        count = events.getSize();
        return events.getAllocSize();
    };

    // Every kind of piece that sounds, next to pieces that look alike.
    ScoreFile mixed(
        "!! c\n"
        "**kern\t**text\t**kern\n"
        "*Iflt\t*\t*Ipiano\n"
        "*k[b-]\t*\t*MM90\n"
        "[4c 4r\tx\t4CC#  4dd-\n"
        "4c]\tc\t[8e\n"
        ".\t.\t8e_\n"
        "4R 8cc_  4d\ty\t8e]\n"
        "=1\t=1\t=1\n"
        "4\t.\t4xr\n"
        "*-\t*-\t*-\n");
    int count = 0;
    int slots = reserved(mixed.score(), count);
    EXPECT_EQ(count, 16);
    EXPECT_GE(slots, count);
    EXPECT_LT(slots, step);

    std::string text = "**kern\t**kern\t**kern\t**kern\n4c\t4r\t4r\t4r\n";
    for (int i = 0; i < 2000; i++) {
        text += i % 2 == 0 ? ".\t.\t.\t.\n" : "[4d\t4r\t4r\t4r\n4d]\t4r\t4r\t4r\n";
    }
    text += "*-\t*-\t*-\t*-\n";
    ScoreFile sparse(text);
    slots = reserved(sparse.score(), count);
    EXPECT_EQ(count, 2 + 2 * 1000);
    EXPECT_GE(slots, count);
    EXPECT_LT(slots, count + 100);
}
