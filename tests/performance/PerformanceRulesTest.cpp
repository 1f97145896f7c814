#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tonaria/performance/PerformanceRules.h"

using namespace tonaria;

namespace {

using Line = TempoLine<double>;
using Kind = DesignatedTempo::Kind;

Line designation(double at, const char* text) { return {at, readDesignatedTempo(text), std::nullopt, nullptr}; }
Line tempoMarking(double at, double tempo) { return {at, {}, tempo, nullptr}; }
Line meter(double at, const char* marking) { return {at, {}, std::nullopt, marking}; }

std::vector<std::pair<double, double>> marksOf(const std::vector<Line>& lines)
{
    std::vector<std::pair<double, double>> marks;
    for (const TempoMark<double>& mark : tempoMarksOfLines<double>(lines)) {
        marks.emplace_back(mark.at, mark.quartersPerMinute);
    }
    return marks;
}

using Marks = std::vector<std::pair<double, double>>;

}  // namespace

TEST(TempoFromWords, DesignationsBeforeTheFirstMarking)
{
    // A word in 2/2 counts half notes, in 6/8 dotted quarters.
    EXPECT_EQ(marksOf({meter(0, "*M2/2"), designation(0, "Allegro.")}), (Marks{{0, 264}}));
    EXPECT_EQ(marksOf({designation(0, "Allegro."), meter(0, "*M6/8")}), (Marks{{0, 132}, {0, 198}}));
    // A metronome mark is the same in any meter.
    EXPECT_EQ(marksOf({meter(0, "*M6/8"), designation(0, "[quarter-dot] = 72")}), (Marks{{0, 108}}));
    // Halfway through: the default holds until then; a text without a
    // tempo changes nothing.
    EXPECT_EQ(marksOf({designation(0, "Credo"), designation(8, "Lento."), designation(12, "Trio.")}),
              (Marks{{8, 56}}));
    // A word follows the meter; a mark does not.
    EXPECT_EQ(marksOf({meter(0, "*M3/4"), designation(0, "Andante"), meter(6, "*M6/8"), meter(9, "*M2/4"),
                       designation(12, "[half] = 40"), meter(16, "*M6/8")}),
              (Marks{{0, 92}, {6, 138}, {9, 92}, {12, 80}}));
    // The meter in force before the designation counts.
    EXPECT_EQ(marksOf({meter(0, "*M3/8"), designation(0, "Presto")}), (Marks{{0, 88}}));
}

TEST(TempoFromWords, MarkingsRuleOnceOneIsSeen)
{
    // A word after a "*MM" changes nothing, nor does a meter change.
    EXPECT_EQ(marksOf({tempoMarking(0, 100), designation(4, "Presto"), meter(8, "*M2/2")}), (Marks{{0, 100}}));
    // Before it the words held.
    EXPECT_EQ(marksOf({designation(0, "Adagio"), tempoMarking(4, 90), designation(8, "Presto"),
                       tempoMarking(12, 80)}),
              (Marks{{0, 70}, {4, 90}, {12, 80}}));
    EXPECT_TRUE(marksOf({meter(0, "*M6/8"), designation(0, "Cantabile")}).empty());
}

TEST(Fermatas, HeldSpansMerge)
{
    auto spans = [](std::vector<HeldSpan<double>> held) {
        std::vector<std::pair<double, double>> out;
        for (const HeldSpan<double>& span : mergeHeldSpans(std::move(held))) {
            out.emplace_back(span.start, span.end);
        }
        return out;
    };
    using Spans = std::vector<std::pair<double, double>>;
    EXPECT_EQ(spans({{4, 5}}), (Spans{{4, 5}}));
    // One line, several carriers: the longest holds.
    EXPECT_EQ(spans({{4, 5}, {4, 6}, {4, 4.5}}), (Spans{{4, 6}}));
    // Overlapping or meeting spans are held once; others stay apart.
    EXPECT_EQ(spans({{6, 8}, {4, 7}, {10, 11}, {11, 12}, {14, 15}}), (Spans{{4, 8}, {10, 12}, {14, 15}}));
    // A span inside another.
    EXPECT_EQ(spans({{0, 8}, {2, 3}}), (Spans{{0, 8}}));
    // Nothing held by a note of no length.
    EXPECT_EQ(spans({{3, 3}, {5, 4}}), Spans{});
}

namespace {

struct Time {
    double at;
    double seconds;
};

// The clock's tempo events as (position, tempo, held) triples.
std::vector<std::tuple<double, double, bool>> eventsOf(const PerformanceClock<double>& clock)
{
    std::vector<std::tuple<double, double, bool>> events;
    for (const TempoEvent<double>& event : clock.tempoEvents()) {
        events.emplace_back(event.at, event.quartersPerMinute, event.held);
    }
    return events;
}

void expectTimes(const PerformanceClock<double>& clock, std::initializer_list<Time> times)
{
    for (const Time& time : times) {
        SCOPED_TRACE(time.at);
        EXPECT_DOUBLE_EQ(clock.seconds(time.at), time.seconds);
    }
}

using Events = std::vector<std::tuple<double, double, bool>>;

}  // namespace

TEST(Fermatas, ClockHalvesTheTempoInHeldSpans)
{
    // At 60 a quarter lasts a second; the span [2, 3) lasts two.
    PerformanceClock<double> clock(60.0, {}, {{2, 3}});
    expectTimes(clock, {{0, 0}, {1, 1}, {2, 2}, {2.5, 3}, {3, 4}, {5, 6}});
    EXPECT_EQ(eventsOf(clock), (Events{{2, 30, true}, {3, 60, false}}));
}

TEST(Fermatas, HeldAcrossATempoChange)
{
    // 120 from the start, 60 from 4 (inside the span [3, 5)), 90 from 8:
    // 3 quarters at 120 last 1.5 s; [3, 4) at 60 1 s; [4, 5) at 30 2 s;
    // [5, 8) at 60 3 s.
    PerformanceClock<double> clock(120.0, {{8, 90}, {4, 60}}, {{3, 5}, {4, 4.5}});
    expectTimes(clock, {{3, 1.5}, {4, 2.5}, {4.5, 3.5}, {5, 4.5}, {8, 7.5}, {11, 9.5}});
    EXPECT_EQ(eventsOf(clock), (Events{{3, 60, true}, {4, 30, true}, {5, 60, false}, {8, 90, false}}));
}

TEST(Fermatas, ClockAtTheStartAndWithoutSpans)
{
    // Markings at 0 (the last of them counting) and a span from 0 set the
    // tempo from the first moment.
    PerformanceClock<double> clock(60.0, {{0, 100}, {0, 120}}, {{0, 1}});
    expectTimes(clock, {{1, 1}, {3, 2}});
    EXPECT_EQ(eventsOf(clock), (Events{{0, 60, true}, {1, 120, false}}));

    // Markings alone, one of them repeating the tempo: an event each.
    PerformanceClock<double> plain(60.0, {{2, 60}, {4, 30}}, {});
    expectTimes(plain, {{6, 8}});
    EXPECT_EQ(eventsOf(plain), (Events{{2, 60, false}, {4, 30, false}}));
    expectTimes(PerformanceClock<double>(90.0, {}, {}), {{3, 2}});
}

TEST(Articulations, LengthsAndAccents)
{
    struct Case {
        Articulation articulation;
        double tied;
        double sounds;
    };
    const Case cases[] = {
        {Articulation::None, 1.5, 1.5},
        {Articulation::Tenuto, 1.5, 1.5},
        {Articulation::Staccato, 1.5, 0.75},
        {Articulation::Staccatissimo, 1.5, 0.375},
        // Of the tied duration, not the written one.
        {Articulation::Staccato, 3.0, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.articulation));
        EXPECT_EQ(articulatedLength(c.tied, c.articulation), c.sounds);
    }

    struct Velocity {
        int before;
        Accent accent;
        int after;
    };
    const Velocity velocities[] = {
        {64, Accent::None, 64},  {64, Accent::Accent, 80}, {64, Accent::Heavy, 88},
        {100, Accent::Heavy, 124}, {110, Accent::Accent, 126}, {112, Accent::Accent, 127},
        {120, Accent::Heavy, 127}, {127, Accent::None, 127},
    };
    for (const Velocity& v : velocities) {
        SCOPED_TRACE(v.before);
        EXPECT_EQ(accentedVelocity(v.before, v.accent), v.after);
    }
}

TEST(Arpeggios, RollFromTheLowestKeyUp)
{
    // Written top down: the order of the notes is kept, the offsets follow
    // the keys.
    std::vector<RolledNote<double>> chord = {{67, 4, 5}, {64, 4, 5}, {60, 4, 6}};
    rollChord<double>(chord);
    EXPECT_EQ(chord[2].start, 4.0);
    EXPECT_EQ(chord[1].start, 4.0625);
    EXPECT_EQ(chord[0].start, 4.125);
    // Each keeps its end.
    EXPECT_EQ(chord[0].end, 5.0);
    EXPECT_EQ(chord[2].end, 6.0);

    // Notes of one key start together; a note pushed to or past its end
    // ends a sixty-fourth after its rolled start.
    std::vector<RolledNote<double>> short_ = {{72, 0, 0.125}, {60, 0, 0.125}, {64, 0, 0.0625}, {60, 0, 1}};
    rollChord<double>(short_);
    EXPECT_EQ(short_[1].start, 0.0);
    EXPECT_EQ(short_[3].start, 0.0);
    EXPECT_EQ(short_[2].start, 0.0625);
    EXPECT_EQ(short_[2].end, 0.125);
    EXPECT_EQ(short_[0].start, 0.125);
    EXPECT_EQ(short_[0].end, 0.1875);
}

TEST(Arpeggios, WhichTokensRollTogether)
{
    // Tracks 1 and 2 are a piano (*part1), 3 a voice (*part2), 4 has no part.
    const std::vector<KernPart> kern = {{1, "*part1"}, {2, "*part1"}, {3, "*part2"}, {4, ""}};
    const InstrumentGroups instruments(kern);
    struct Case {
        std::vector<RollToken> tokens;
        std::vector<int> rolls;
    };
    const Case cases[] = {
        // ":" rolls its own token only.
        {{{1, Arpeggio::Chord}, {2, Arpeggio::None}, {3, Arpeggio::Chord}}, {0, -1, 1}},
        // "::" takes in every token of the instrument, marked or not; other
        // instruments roll alone.
        {{{1, Arpeggio::None}, {2, Arpeggio::Staff}, {3, Arpeggio::Chord}, {4, Arpeggio::None}}, {0, 0, 1, -1}},
        {{{1, Arpeggio::Staff}, {2, Arpeggio::Chord}, {1, Arpeggio::None}}, {0, 0, 0}},
        // Without a part, "::" rolls its spine's own tokens (a split spine).
        {{{4, Arpeggio::Staff}, {4, Arpeggio::None}, {3, Arpeggio::None}}, {0, 0, -1}},
        // A track that is not **kern is an instrument of its own.
        {{{9, Arpeggio::Staff}, {1, Arpeggio::None}}, {0, -1}},
        {{}, {}},
    };
    for (std::size_t n = 0; n < std::size(cases); n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(rollsOfLine(cases[n].tokens, instruments), cases[n].rolls);
    }
}

TEST(Pedal, EventsForEveryTrackOfTheInstrument)
{
    const std::vector<KernPart> kern = {{1, "*part1"}, {2, "*part1"}, {3, ""}, {5, "*part1"}};
    const InstrumentGroups instruments(kern);
    auto events = [&](std::vector<PedalMark> marks) {
        std::vector<std::pair<int, bool>> out;
        for (const PedalEvent& event : pedalEventsOfLine(marks, instruments)) {
            out.emplace_back(event.track, event.down);
        }
        return out;
    };
    using Events = std::vector<std::pair<int, bool>>;
    // With a part: every track of it, once however many staves say so.
    EXPECT_EQ(events({{2, PedalMarking::Down}}), (Events{{1, true}, {2, true}, {5, true}}));
    EXPECT_EQ(events({{1, PedalMarking::Up}, {2, PedalMarking::Up}}), (Events{{1, false}, {2, false}, {5, false}}));
    // Without one: the spine alone, and any track not known as **kern.
    EXPECT_EQ(events({{3, PedalMarking::Down}, {3, PedalMarking::Down}}), (Events{{3, true}}));
    EXPECT_EQ(events({{7, PedalMarking::Up}}), (Events{{7, false}}));
    // A change on one line: the release first.
    EXPECT_EQ(events({{5, PedalMarking::Down}, {1, PedalMarking::Up}}),
              (Events{{1, false}, {1, true}, {2, false}, {2, true}, {5, false}, {5, true}}));
    EXPECT_EQ(events({{1, PedalMarking::None}}), Events{});

    EXPECT_EQ(instruments.instrumentOf(1), instruments.instrumentOf(5));
    EXPECT_NE(instruments.instrumentOf(1), instruments.instrumentOf(3));
    EXPECT_EQ(instruments.instrumentOf(4), -1);
    EXPECT_EQ(instruments.tracksOf(instruments.instrumentOf(2)), (std::vector<int>{1, 2, 5}));
}
