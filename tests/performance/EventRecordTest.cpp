#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <utility>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "FatalTesting.h"
#include "TestFiles.h"
#include "tonaria/performance/EventOrder.h"
#include "tonaria/performance/ListingWriter.h"
#include "tonaria/performance/OutputSink.h"

using tonaria::EventRecord;

namespace {

EventRecord makeEvent(int kind, double time, int value, double data1 = 0, double data2 = 0,
                      double sequence = 0, const char* text = nullptr)
{
    return EventRecord{kind, value, time, text, data1, data2, sequence};
}

std::string formatted(const EventRecord& event)
{
    std::ostringstream out;
    out << event;
    return out.str();
}

// The listing of a list: ordered, then written.
std::string printed(tonaria::DynArray<EventRecord>& events)
{
    tonaria::orderEvents(events);
    tonaria::StringSink out;
    tonaria::writeListing(events, out);
    return out.text();
}

// The order the listing must reproduce: a stable sort by compareEvents.
void sortStably(std::vector<EventRecord>& events)
{
    std::stable_sort(events.begin(), events.end(), [](const EventRecord& a, const EventRecord& b) {
        return tonaria::compareEvents(a, b) < 0;
    });
}

}  // namespace

TEST(EventRecordFormat, EachKindPrintsItsLine)
{
    const std::string longName(5000, 'x');
    struct Case {
        EventRecord event;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {makeEvent(tonaria::EVENT_NOTE_ON, 0.5, 1, 60, 64), "NoteOn   \t0.5          1\t  60\t  64"},
        {makeEvent(tonaria::EVENT_NOTE_OFF, 1.0 / 3, 2, 64, 64),
         "NoteOff  \t0.333333     2\t  64\t  64"},
        // Exponent form, and a time longer than its field pushes the rest on.
        {makeEvent(tonaria::EVENT_NOTE_ON, 1500000, 1, 60, 64),
         "NoteOn   \t1.5e+06      1\t  60\t  64"},
        {makeEvent(tonaria::EVENT_NOTE_OFF, 12345678, 10, 127, 64),
         "NoteOff  \t1.23457e+07   10\t  127\t  64"},
        {makeEvent(tonaria::EVENT_NOTE_ON, 0, 3, 5, 64), "NoteOn   \t0            3\t  5\t  64"},
        {makeEvent(tonaria::EVENT_MEASURE, 0, 12, 0, 24), "\n// Measure number 12\t=24"},
        {makeEvent(tonaria::EVENT_MEASURE, 0, 0, 0, 3.5), "\n// Measure \t=3.5"},
        {makeEvent(tonaria::EVENT_MEASURE, 0, -1, 0, 0), "\n// Measure \t=0"},
        {makeEvent(tonaria::EVENT_COMMENT, 0, 0, 0, 0, 0, "Hello"), "// Hello"},
        {makeEvent(tonaria::EVENT_COMMENT, 0, 0, 0, 0, 0, ""), "// "},
        {makeEvent(tonaria::EVENT_TEMPO, 0, 0, 0, 72.5), "// Tempo 72.5 MM per quarter note"},
        {makeEvent(tonaria::EVENT_KEY_SIGNATURE, 0, -2), "// Keysig 2 flats"},
        {makeEvent(tonaria::EVENT_KEY_SIGNATURE, 0, -1), "// Keysig 1 flat"},
        {makeEvent(tonaria::EVENT_KEY_SIGNATURE, 0, 1), "// Keysig 1 sharp"},
        {makeEvent(tonaria::EVENT_KEY_SIGNATURE, 0, 3), "// Keysig 3 sharps"},
        {makeEvent(tonaria::EVENT_KEY_SIGNATURE, 0, 0), "// Keysig 0 accidentals"},
        {makeEvent(tonaria::EVENT_BIBLIOGRAPHIC, 0, 0, 0, 0, 0, "OTL: Preludes"), "///OTL: Preludes"},
        {makeEvent(tonaria::EVENT_INSTRUMENT, 0, 0, 3, 2, 0, "piano"),
         "// Instrument <piano> for channel 3"},
        {makeEvent(tonaria::EVENT_INSTRUMENT, 0, 0, 1, 0, 0, longName.c_str()),
         "// Instrument <" + longName + "> for channel 1"},
        {makeEvent(42, 0.25, 7, 1, 2), "UNKNOWN  \t0.25         7\t  1\t  2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatted(c.event), c.expected) << "kind " << c.event.kind;
    }
}

// The listing promises printf's "%g"; the formatter must agree with it on
// every magnitude, including the switch points to exponent form.
TEST(EventRecordFormat, NumbersMatchPrintfGeneralFormat)
{
    std::vector<double> values = {0,       -0.0,      1,        0.5,     1.0 / 3,  5e-05,
                                  0.0001,  0.00001,   999999,   -999999, 999999.4, 999999.5,
                                  1e6,     123456.5,  1234567,  -2.5,    1e-300,   1e300,
                                  0.1 + 0.2, 64,      2.0 / 3,  100,     -7,       2147483648.0};
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    std::uniform_int_distribution<int> whole(-2000000, 2000000);
    for (int i = 0; i < 2000; i++) {
        values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
        values.push_back(whole(random));
    }
    for (double value : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "// Tempo %g MM per quarter note", value);
        EXPECT_EQ(formatted(makeEvent(tonaria::EVENT_TEMPO, 0, 0, 0, value)), expected);
    }
}

TEST(EventRecordCompare, TimeFirstThenSequenceWithinTolerance)
{
    struct Case {
        double timeA, sequenceA, timeB, sequenceB;
        int expected;
    };
    const std::vector<Case> cases = {
        {1.0, 5, 2.0, 1, -1},      // earlier time wins over a later sequence
        {2.0, 1, 1.0, 5, 1},
        {1.0, 1, 1.00005, 2, -1},  // within 0.0001: by sequence
        {1.00005, 2, 1.0, 1, 1},
        {1.00005, 1, 1.0, 2, -1},
        {1.0, 3, 1.0, 3, 0},
        {1.0, 3, 1.0002, 1, -1},   // beyond the tolerance: by time again
    };
    for (const Case& c : cases) {
        EventRecord a = makeEvent(tonaria::EVENT_NOTE_ON, c.timeA, 1, 60, 64, c.sequenceA);
        EventRecord b = makeEvent(tonaria::EVENT_NOTE_ON, c.timeB, 1, 60, 64, c.sequenceB);
        EXPECT_EQ(tonaria::compareEvents(a, b), c.expected)
            << c.timeA << "/" << c.sequenceA << " vs " << c.timeB << "/" << c.sequenceB;
    }
}

TEST(PrintEvents, EmptyListPrintsNothing)
{
    tonaria::DynArray<EventRecord> events;
    EXPECT_EQ(printed(events), "");
}

TEST(PrintEvents, OrdersAndPrintsDifferencesFromThePreviousEvent)
{
    tonaria::DynArray<EventRecord> events;
    events.allowGrowth(true);
    // Appended out of time order; the first listed shows 0 although it
    // starts at 3 s.
    events.append(makeEvent(tonaria::EVENT_NOTE_OFF, 4.0, 1, 60, 64, 1));
    events.append(makeEvent(tonaria::EVENT_MEASURE, 3.0, 2, 0, 3.0, 0));
    events.append(makeEvent(tonaria::EVENT_NOTE_ON, 3.0, 1, 60, 64, 1));
    // A later note starting where the first ends comes after its NoteOff.
    events.append(makeEvent(tonaria::EVENT_NOTE_ON, 4.0, 1, 62, 64, 2));
    events.append(makeEvent(tonaria::EVENT_NOTE_OFF, 4.5, 1, 62, 64, 2));
    EXPECT_EQ(printed(events),
              "\n// Measure number 2\t=3\n"
              "NoteOn   \t0            1\t  60\t  64\n"
              "NoteOff  \t1            1\t  60\t  64\n"
              "NoteOn   \t0            1\t  62\t  64\n"
              "NoteOff  \t0.5          1\t  62\t  64\n");
    // The list is ordered and keeps its absolute times: the writer only reads it.
    EXPECT_DOUBLE_EQ(events[4].time, 4.5);
    EXPECT_EQ(events[0].kind, tonaria::EVENT_MEASURE);
}

TEST(PrintEvents, EventsCloserThanTheToleranceFollowTheirSequence)
{
    // In creation order the later one stays second and shows its small step.
    tonaria::DynArray<EventRecord> inOrder;
    inOrder.allowGrowth(true);
    inOrder.append(makeEvent(tonaria::EVENT_COMMENT, 1.0, 0, 0, 0, 0, "a"));
    inOrder.append(makeEvent(tonaria::EVENT_COMMENT, 1.00005, 0, 0, 0, 1, "b"));
    inOrder.append(makeEvent(tonaria::EVENT_NOTE_ON, 2.0, 1, 60, 64, 2));
    EXPECT_EQ(printed(inOrder), "// a\n// b\nNoteOn   \t0.99995      1\t  60\t  64\n");

    // Created the other way round, the later time is listed first and the
    // negative step becomes 0.
    tonaria::DynArray<EventRecord> reversed;
    reversed.allowGrowth(true);
    reversed.append(makeEvent(tonaria::EVENT_NOTE_ON, 0.0, 1, 60, 64, 0));
    reversed.append(makeEvent(tonaria::EVENT_COMMENT, 1.00005, 0, 0, 0, 1, "b"));
    reversed.append(makeEvent(tonaria::EVENT_COMMENT, 1.0, 0, 0, 0, 2, "a"));
    reversed.append(makeEvent(tonaria::EVENT_NOTE_OFF, 1.0, 1, 60, 64, 0));
    EXPECT_EQ(printed(reversed),
              "NoteOn   \t0            1\t  60\t  64\n"
              "NoteOff  \t1            1\t  60\t  64\n"
              "// b\n"
              "// a\n");
    EXPECT_STREQ(reversed[3].text, "a");
    EXPECT_EQ(reversed[3].time, 1.0);

    tonaria::DynArray<EventRecord> apart;
    apart.allowGrowth(true);
    apart.append(makeEvent(tonaria::EVENT_COMMENT, 1.0, 0, 0, 0, 0, "a"));
    apart.append(makeEvent(tonaria::EVENT_NOTE_ON, 1.00005, 1, 60, 64, 1));
    EXPECT_EQ(printed(apart), "// a\nNoteOn   \t5e-05        1\t  60\t  64\n");
}

TEST(PrintEvents, NoteOfNoDurationKeepsNoteOnFirst)
{
    tonaria::DynArray<EventRecord> events;
    events.allowGrowth(true);
    for (int i = 0; i < 50; i++) {
        events.append(makeEvent(tonaria::EVENT_NOTE_ON, 1.0, 1, 60 + i, 64, i));
        events.append(makeEvent(tonaria::EVENT_NOTE_OFF, 1.0, 1, 60 + i, 64, i));
    }
    printed(events);
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(events[2 * i].kind, tonaria::EVENT_NOTE_ON);
        EXPECT_EQ(events[2 * i + 1].kind, tonaria::EVENT_NOTE_OFF);
        EXPECT_EQ(events[2 * i].data1, 60 + i);
    }
}

// The listing order must be that of a stable sort of the whole list, for
// lists shaped like the extraction's (events at a clock that never goes
// back, each note's NoteOff appended right after its NoteOn) and for lists
// in any order.
TEST(PrintEvents, OrderIsThatOfAStableSort)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> step(0, 2);
    std::uniform_int_distribution<int> length(0, 6);
    std::uniform_int_distribution<int> kind(0, 7);
    for (int round = 0; round < 50; round++) {
        tonaria::DynArray<EventRecord> events;
        events.allowGrowth(true);
        bool shuffled = round % 5 == 4;
        // Every event in any order, NoteOffs too; notes then have a length,
        // so that no NoteOff ties with its own NoteOn listed after it.
        bool mixed = round % 5 == 3;
        double clock = 0;
        for (int sequence = 0; sequence < 300; sequence++) {
            clock += step(random) * 0.25;
            int k = kind(random);
            if (k == tonaria::EVENT_NOTE_ON || k == tonaria::EVENT_NOTE_OFF) {
                events.append(makeEvent(tonaria::EVENT_NOTE_ON, clock, 1, sequence, 64, sequence));
                events.append(makeEvent(tonaria::EVENT_NOTE_OFF, clock + (length(random) + mixed) * 0.25, 1,
                                        sequence, 64, sequence));
            } else {
                events.append(makeEvent(k, shuffled ? length(random) * 0.5 : clock, 1, sequence, 0, sequence));
            }
        }
        if (mixed) {
            std::shuffle(events.begin(), events.end(), random);
        }
        std::vector<EventRecord> expected(events.begin(), events.end());
        sortStably(expected);
        printed(events);
        ASSERT_EQ(events.getSize(), static_cast<int>(expected.size()));
        for (size_t i = 0; i < expected.size(); i++) {
            ASSERT_EQ(events[i].sequence, expected[i].sequence) << "round " << round << ", event " << i;
            ASSERT_EQ(events[i].kind, expected[i].kind) << "round " << round << ", event " << i;
        }
    }
}

namespace {

// True when "comes first" by compareEvents is a consistent order on these
// events (transitive, with transitive ties). Events spread over more than
// 0.0001 s in steps below it can form cycles (a before b before c before a);
// then no order satisfies every comparison and sorts may differ.
bool orderIsConsistent(const std::vector<EventRecord>& events)
{
    auto before = [](const EventRecord& a, const EventRecord& b) { return tonaria::compareEvents(a, b) < 0; };
    auto tie = [](const EventRecord& a, const EventRecord& b) { return tonaria::compareEvents(a, b) == 0; };
    for (const EventRecord& a : events) {
        for (const EventRecord& b : events) {
            for (const EventRecord& c : events) {
                if ((before(a, b) && before(b, c) && !before(a, c)) || (tie(a, b) && tie(b, c) && !tie(a, c))) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

// The same, with steps and note lengths around the 0.0001 s tolerance:
// NoteOffs of earlier notes then fall just before, exactly on or just after
// later events, and notes may have no length at all. Wherever the order is
// well defined it must be the stable sort's.
TEST(PrintEvents, OrderIsThatOfAStableSortNearTheTolerance)
{
    const double steps[] = {0, 0, 0.00003, 0.00005, 0.00009, 0.0001, 0.00011, 0.00015, 0.25, 0.5};
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(steps)) - 1);
    std::uniform_int_distribution<int> kind(0, 7);
    std::uniform_int_distribution<int> chord(1, 3);
    for (int round = 0; round < 3000; round++) {
        tonaria::DynArray<EventRecord> events;
        events.allowGrowth(true);
        double clock = 0;
        int sequence = 0;
        for (int line = 0; line < 10; line++) {
            clock += steps[pick(random)];
            int k = kind(random);
            if (k == tonaria::EVENT_NOTE_ON || k == tonaria::EVENT_NOTE_OFF) {
                for (int n = chord(random); n > 0; n--, sequence++) {
                    events.append(makeEvent(tonaria::EVENT_NOTE_ON, clock, 1, sequence, 64, sequence));
                    events.append(makeEvent(tonaria::EVENT_NOTE_OFF, clock + steps[pick(random)], 1,
                                            sequence, 64, sequence));
                }
            } else {
                events.append(makeEvent(k, clock, 1, sequence, 0, sequence));
                sequence++;
            }
        }
        std::vector<EventRecord> expected(events.begin(), events.end());
        if (!orderIsConsistent(expected)) {
            continue;
        }
        sortStably(expected);
        printed(events);
        ASSERT_EQ(events.getSize(), static_cast<int>(expected.size()));
        for (size_t i = 0; i < expected.size(); i++) {
            ASSERT_EQ(events[i].sequence, expected[i].sequence) << "round " << round << ", event " << i;
            ASSERT_EQ(events[i].kind, expected[i].kind) << "round " << round << ", event " << i;
        }
    }
}

// NoteOffs that stay pending over the whole list, or end at no finite
// time: the order is still the stable sort's where that is defined, and no
// event is lost or doubled where it is not.
TEST(PrintEvents, NoteOffsAtUnusualTimes)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double odd : {100.0, inf, -inf, nan}) {
        SCOPED_TRACE(odd);
        tonaria::DynArray<EventRecord> events;
        events.allowGrowth(true);
        int sequence = 0;
        for (int line = 0; line < 200; line++, sequence++) {
            double t = line * 0.25;
            double end = line == 3 ? odd : t + (line % 3) * 0.25;
            events.append(makeEvent(tonaria::EVENT_NOTE_ON, t, 1, 60, 64, sequence));
            events.append(makeEvent(tonaria::EVENT_NOTE_OFF, end, 1, 60, 64, sequence));
            if (line % 10 == 0) {
                events.append(makeEvent(tonaria::EVENT_MEASURE, t, line, 0, t, ++sequence));
            }
        }
        std::vector<EventRecord> expected(events.begin(), events.end());
        sortStably(expected);
        printed(events);
        ASSERT_EQ(events.getSize(), static_cast<int>(expected.size()));
        std::vector<std::pair<double, int>> got;
        std::vector<std::pair<double, int>> want;
        for (size_t i = 0; i < expected.size(); i++) {
            if (!std::isnan(odd)) {
                ASSERT_EQ(events[i].sequence, expected[i].sequence) << "event " << i;
                ASSERT_EQ(events[i].kind, expected[i].kind) << "event " << i;
            }
            got.emplace_back(events[i].sequence, events[i].kind);
            want.emplace_back(expected[i].sequence, expected[i].kind);
        }
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

TEST(PrintEvents, LargeListIsWrittenWhole)
{
    // More than one output chunk, with a long text in the middle.
    const std::string longText(3 << 20, 'c');
    tonaria::DynArray<EventRecord> events;
    events.setGrowth(100000);
    events.allowGrowth(true);
    std::string expected;
    for (int i = 0; i < 200000; i++) {
        events.append(makeEvent(tonaria::EVENT_NOTE_ON, i, 1, 60, 64, i));
        expected += i == 0 ? "NoteOn   \t0            1\t  60\t  64\n" : "NoteOn   \t1            1\t  60\t  64\n";
        if (i == 100000) {
            events.append(makeEvent(tonaria::EVENT_COMMENT, i, 0, 0, 0, i + 0.5, longText.c_str()));
            expected += "// " + longText + "\n";
        }
    }
    EXPECT_TRUE(printed(events) == expected);
}
