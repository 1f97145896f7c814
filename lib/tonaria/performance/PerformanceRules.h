#ifndef TONARIA_PERFORMANCE_PERFORMANCERULES_H
#define TONARIA_PERFORMANCE_PERFORMANCERULES_H

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tonaria/humdrum/Markings.h"
#include "tonaria/humdrum/NoteMarks.h"

// The rules by which a performance plays what the score asks beyond its
// rhythm: the tempo its words name, the time its fermatas hold, the
// lengths and accents of articulated notes, rolled chords and the pedal.
// They work on plain values, positions in quarter notes from the start of
// the performance, so that they hold for any walk of the score. A
// position Q is a double or an exact number: it needs Q(int), + - * / and
// comparisons, and quartersAsDouble(Q), found beside Q's type.
namespace tonaria {

inline double quartersAsDouble(double quarters) { return quarters; }

// ---- Tempo from the score's words

// What one line of the performance says about tempo, in the order played.
template <typename Q>
struct TempoLine {
    Q at;
    DesignatedTempo designation;    // of an "!!!OMD" record on the line
    std::optional<double> marking;  // a numeric "*MM" on the line
    const char* meter = nullptr;    // a meter marking on the line ("*M6/8")
};

// A tempo in force from a position on, in quarter notes per minute.
template <typename Q>
struct TempoMark {
    Q at;
    double quartersPerMinute;
};

// The tempo marks of the lines: before the first numeric "*MM", the last
// designation that names a tempo, in the beat of the meter in force, so a
// word's tempo changes with the meter; from that "*MM" on, the "*MM"
// markings alone. Before any of these the caller's default holds.
template <typename Q>
std::vector<TempoMark<Q>> tempoMarksOfLines(std::span<const TempoLine<Q>> lines)
{
    std::vector<TempoMark<Q>> marks;
    bool markingSeen = false;
    DesignatedTempo designation;
    const char* meter = nullptr;
    for (const TempoLine<Q>& line : lines) {
        if (line.marking) {
            markingSeen = true;
            marks.push_back({line.at, *line.marking});
            continue;
        }
        if (markingSeen) {
            continue;
        }
        const bool meterChanges = line.meter != nullptr;
        if (meterChanges) {
            meter = line.meter;
        }
        const bool named = line.designation.kind != DesignatedTempo::Kind::None;
        if (named) {
            designation = line.designation;
        }
        if (named || (meterChanges && designation.kind == DesignatedTempo::Kind::Word)) {
            marks.push_back({line.at, designatedQuartersPerMinute(designation, meter)});
        }
    }
    return marks;
}

// ---- Fermatas

// A span of the performance played at half its tempo: from a held line's
// start to the end of the longest note or rest there that carries a
// fermata (its tied duration; grace notes hold nothing).
template <typename Q>
struct HeldSpan {
    Q start;
    Q end;
};

// The held time of the spans of every held line, in any order: sorted and
// joined where they overlap or meet, since time is halved only once. Empty
// spans hold nothing.
template <typename Q>
std::vector<HeldSpan<Q>> mergeHeldSpans(std::vector<HeldSpan<Q>> spans)
{
    std::erase_if(spans, [](const HeldSpan<Q>& span) { return !(span.start < span.end); });
    std::sort(spans.begin(), spans.end(),
              [](const HeldSpan<Q>& a, const HeldSpan<Q>& b) { return a.start < b.start; });
    std::vector<HeldSpan<Q>> merged;
    for (const HeldSpan<Q>& span : spans) {
        if (!merged.empty() && !(merged.back().end < span.start)) {
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

// A change of the tempo played: at a tempo marking, or where a held span
// begins or ends.
template <typename Q>
struct TempoEvent {
    Q at;
    double quartersPerMinute;  // played from here on, halved inside a span
    bool held;                 // inside a held span from here on
};

// The clock of a performance: seconds from positions under a piecewise
// tempo, held spans at half tempo (a marking inside one is halved too).
template <typename Q>
class PerformanceClock {
public:
    // startTempo holds from position 0 until the first mark; marks come in
    // any order, the last of those at one position counting; held spans as
    // mergeHeldSpans takes them. Positions before 0 count as 0.
    PerformanceClock(double startTempo, std::vector<TempoMark<Q>> marks, std::vector<HeldSpan<Q>> held)
    {
        std::stable_sort(marks.begin(), marks.end(),
                         [](const TempoMark<Q>& a, const TempoMark<Q>& b) { return a.at < b.at; });
        held = mergeHeldSpans(std::move(held));
        // Every position where something changes, in order.
        std::vector<Q> positions;
        positions.reserve(marks.size() + 2 * held.size());
        for (const TempoMark<Q>& mark : marks) {
            positions.push_back(mark.at);
        }
        for (const HeldSpan<Q>& span : held) {
            positions.push_back(span.start);
            positions.push_back(span.end);
        }
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());

        segments_.push_back({Q(0), startTempo, 0.0});
        double base = startTempo;
        std::size_t nextMark = 0;
        std::size_t nextSpan = 0;
        for (const Q& position : positions) {
            // The performance starts at 0: what stands before counts from there.
            const Q at = position < Q(0) ? Q(0) : position;
            while (nextMark < marks.size() && !(position < marks[nextMark].at)) {
                base = marks[nextMark++].quartersPerMinute;
            }
            while (nextSpan < held.size() && !(position < held[nextSpan].end)) {
                nextSpan++;
            }
            const bool inSpan = nextSpan < held.size() && !(position < held[nextSpan].start);
            const double tempo = inSpan ? base / 2.0 : base;
            if (!events_.empty() && !(events_.back().at < at)) {
                events_.back() = {at, tempo, inSpan};
            } else {
                events_.push_back({at, tempo, inSpan});
            }
            Segment& last = segments_.back();
            if (!(last.from < at)) {
                last.quartersPerMinute = tempo;
            } else if (tempo != last.quartersPerMinute) {
                segments_.push_back({at, tempo, last.seconds + secondsWithin(last, at)});
            }
        }
    }

    double seconds(const Q& at) const
    {
        auto after = std::upper_bound(segments_.begin(), segments_.end(), at,
                                      [](const Q& position, const Segment& s) { return position < s.from; });
        const Segment& segment = after == segments_.begin() ? segments_.front() : *(after - 1);
        return segment.seconds + secondsWithin(segment, at);
    }

    // Every position where a marking stands or a held span begins or ends,
    // in order, with the tempo played from there.
    const std::vector<TempoEvent<Q>>& tempoEvents() const { return events_; }

private:
    struct Segment {
        Q from;
        double quartersPerMinute;
        double seconds;  // at `from`
    };
    static double secondsWithin(const Segment& segment, const Q& at)
    {
        return quartersAsDouble(at - segment.from) * 60.0 / segment.quartersPerMinute;
    }
    std::vector<Segment> segments_;
    std::vector<TempoEvent<Q>> events_;
};

// ---- Articulations

// How long a note sounds of its tied duration, from its onset.
template <typename Q>
Q articulatedLength(const Q& tiedDuration, Articulation articulation)
{
    switch (articulation) {
    case Articulation::Staccato:
        return tiedDuration / Q(2);
    case Articulation::Staccatissimo:
        return tiedDuration / Q(4);
    case Articulation::None:
    case Articulation::Tenuto:
        break;
    }
    return tiedDuration;
}

// A note's velocity (after dynamics) with its accent: +16, +24 for a heavy
// one, at most 127.
int accentedVelocity(int velocity, Accent accent);

// ---- Arpeggios

// One note of a rolled chord.
template <typename Q>
struct RolledNote {
    int key;  // MIDI key: the roll goes from the lowest up
    Q start;
    Q end;
};

// How far apart the notes of a roll start: a sixty-fourth note.
template <typename Q>
Q rollStep()
{
    return Q(1) / Q(16);
}

// Rolls a chord in place (its notes in any order, which is kept): each
// note starts a step after the next lower key (notes of one key together)
// and keeps its end; one pushed to or past its end ends a step after its
// rolled start.
template <typename Q>
void rollChord(std::span<RolledNote<Q>> notes)
{
    std::vector<std::size_t> order(notes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return notes[a].key < notes[b].key; });
    Q offset(0);
    for (std::size_t n = 0; n < order.size(); n++) {
        RolledNote<Q>& note = notes[order[n]];
        if (n > 0 && notes[order[n - 1]].key != note.key) {
            offset = offset + rollStep<Q>();
        }
        note.start = note.start + offset;
        if (!(note.start < note.end)) {
            note.end = note.start + rollStep<Q>();
        }
    }
}

// The **kern tracks that play as one instrument: those that carry the same
// "*part" marking, and a track without one alone. Pedal and "::" rolls act
// on all the tracks of an instrument.
class InstrumentGroups {
public:
    // Every **kern track (primary track number, 1 and up) with its part
    // marking ("*part1"; empty when it has none), as kernPartsOf gives them.
    explicit InstrumentGroups(std::span<const KernPart> kernTracks);
    // The instrument of a track; -1 for one that is not **kern.
    int instrumentOf(int track) const;
    // Its tracks, in ascending order.
    const std::vector<int>& tracksOf(int instrument) const { return tracks_[static_cast<std::size_t>(instrument)]; }
    int count() const { return static_cast<int>(tracks_.size()); }

private:
    std::vector<int> instrumentOfTrack_;
    std::vector<std::vector<int>> tracks_;
};

// One **kern token of a line with its roll mark.
struct RollToken {
    int track;
    Arpeggio arpeggio;
};

// Which notes of a line roll together: for every token, the number of its
// roll (the same for tokens rolled as one), -1 for one not rolled. A ":"
// rolls its own token's chord; a "::" rolls every token of its
// instrument's tracks on the line, a ":" among them included.
std::vector<int> rollsOfLine(std::span<const RollToken> tokens, const InstrumentGroups& instruments);

// ---- Pedal

struct PedalMark {
    int track;  // of the **kern spine that carries "*ped" or "*Xped"
    PedalMarking marking;
};

// A sustain pedal controller event of a line.
struct PedalEvent {
    int track;
    bool down;
};

// The pedal events of one line: for every mark, one for each track of its
// instrument; one per track and direction, by track, a release before a
// press (a change of pedal).
std::vector<PedalEvent> pedalEventsOfLine(std::span<const PedalMark> marks, const InstrumentGroups& instruments);

}  // namespace tonaria

#endif
