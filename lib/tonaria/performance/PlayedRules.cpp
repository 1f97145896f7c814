/*
 * Rewrites the events, notes and conductor details of a finished walk in place so that they follow
 * the performance rules. RulePlayer first sums the line durations into start positions, then
 * builds a clock from the tempo marks and fermata spans, and from there on turns each position
 * into seconds through one function. It retimes the walk's own events and notes, collects the
 * tempo and pedal events the rules add, and merges those into the list last, because until then
 * the indices in the notes and in lineFirstEvent refer to the walk's list. The same code runs on
 * exact fractions or on doubles, as the score allows.
 */
#include "tonaria/performance/PlayedRules.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tonaria/analysis/ExactClock.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/Rational.h"
#include "tonaria/humdrum/HumdrumLine.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"
#include "tonaria/humdrum/Markings.h"
#include "tonaria/humdrum/NoteMarks.h"
#include "tonaria/humdrum/Subtokens.h"
#include "tonaria/midi/MidiValues.h"
#include "tonaria/performance/PerformanceRules.h"

namespace tonaria {

// The templates of PerformanceRules.h find this by argument-dependent lookup when they are
// instantiated for Rational. It stays outside the unnamed namespace below, which that lookup does
// not search.
inline double quartersAsDouble(const Rational& quarters) { return quarters.toDouble(); }

namespace {

// The positions of a score: its exact fractions, or where one of them did
// not fit, the analysis's doubles.
struct ExactReading {
    using Q = Rational;
    HumdrumScore& score;
    Q lineDuration(int line) const { return score.getExactDuration(line); }
    Q tied(int line, int field, int subtoken) const { return score.getExactTiedDuration(line, field, subtoken); }
};

// Offers the same names as ExactReading, so that RulePlayer is written once and takes its number
// type from Q.
struct DoubleReading {
    using Q = double;
    HumdrumScore& score;
    Q lineDuration(int line) const { return score.getDuration(line); }
    Q tied(int line, int field, int subtoken) const { return score.getTiedDuration(line, field, subtoken); }
};

bool isKernField(const HumdrumLine& line, int field)
{
    return line.getExInterpNum(field) == KERN_INTERPRETATION;
}

// The line's first **kern meter, as the conductor's markings take it.
const char* meterOfLine(const HumdrumLine& line)
{
    for (int j = 0; j < line.getFieldCount(); j++) {
        long long top = 0;
        long long bottom = 0;
        if (isKernField(line, j) && readMeterMarking(line.getToken(j), MeterText::Strict, top, bottom)) {
            return line.getToken(j);
        }
    }
    return nullptr;
}

// The strongest roll sign of a token's pieces: "::" over ":".
Arpeggio arpeggioOfToken(const std::vector<NoteMarks>& pieces)
{
    // A "::" replaces whatever was found before it, while a ":" counts only as long as nothing was
    // found. The order of the pieces therefore does not matter: ":" then "::" and "::" then ":"
    // both give Staff.
    Arpeggio strongest = Arpeggio::None;
    for (const NoteMarks& marks : pieces) {
        if (marks.arpeggio == Arpeggio::Staff || (marks.arpeggio == Arpeggio::Chord && strongest == Arpeggio::None)) {
            strongest = marks.arpeggio;
        }
    }
    return strongest;
}

// A roll's offset, a number of sixty-fourth notes: exact in either type.
Rational exactOffset(const Rational& offset) { return offset; }
// A roll step is 1/16 of a quarter, a power of two, so sums of steps lose nothing as doubles.
// Should the conversion yield no value, a default Rational is used instead.
Rational exactOffset(double offset) { return Rational::fromDouble(offset).value_or(Rational()); }

// Applies the rules to one performance. The constructor settles all positions and the tempo curve,
// and play() then changes the lists it was given. It keeps references to the score, rules, events,
// notes and conductor details, which must outlive it, and play() is meant to run once per object,
// since a second run would halve, accent and add again.
template <typename Reading>
class RulePlayer {
public:
    using Q = typename Reading::Q;

    // Members are initialized in the order of their declaration, and the calls here lean on it:
    // lineStarts() needs reading_ and lineCount_, while tempoMarks() and heldSpans() need starts_.
    // The latter two also leave their findings in wordsPlayed_ and held_, which the body reads.
    RulePlayer(Reading reading, HumdrumScore& score, const PerformanceRules& rules, double defaultTempo,
               DynArray<EventRecord>& events, std::vector<NoteDetail>& notes, ConductorDetails& conductor,
               const ExactClock* exactClock)
        : reading_(reading), score_(score), rules_(rules), events_(events), notes_(notes), conductor_(conductor),
          lineCount_(score.getNumLines()), starts_(lineStarts()),
          clock_(defaultTempo, tempoMarks(), heldSpans())
    {
        // Played at the score's own tempos, the times are those of the note
        // table without the rules, to the last bit.
        if (!wordsPlayed_ && !held_) {
            // Only the score's own *MM tempos are left in this case. With a word's tempo or a held
            // span in play the pointer stays null and clock_ gives the times.
            exactClock_ = exactClock;
        }
    }

    void play()
    {
        // The length of the walk's list, taken before anything is added; it closes the event range
        // of the last line.
        const int walked = events_.getSize();
        retimeLineEvents(walked);
        playNotes();
        std::vector<Added> added;
        // Tempo events go in ahead of pedal events, and the stable sort in insert() keeps them in
        // that order within a line.
        addTempoEvents(added, walked);
        if (rules_.pedal) {
            addPedalEvents(added, walked);
        }
        // From here on the indices are those of the longer list, so nothing after this may use
        // walked.
        insert(added);
        conductor_.performed = true;
        conductor_.playedTempos.clear();
        // Unlike the event list, which gains only the changes that no *MM shows, this list takes
        // every change of the clock, *MM markings included.
        for (const TempoEvent<Q>& change : clock_.tempoEvents()) {
            conductor_.playedTempos.push_back({ticksFromQuarters(change.at), change.quartersPerMinute});
        }
    }

private:
    // An event the rules add, to stand before the events of a line.
    struct Added {
        int line;
        EventRecord event;
    };

    std::vector<Q> lineStarts() const
    {
        // One entry more than there are lines: the last one is the end of the score. Durations 1,
        // 0 and 1/2 give starts 0, 1, 1 and 3/2, so a line without duration shares its start with
        // the line after it.
        std::vector<Q> starts(static_cast<std::size_t>(lineCount_) + 1);
        Q at(0);
        for (int i = 0; i < lineCount_; i++) {
            starts[static_cast<std::size_t>(i)] = at;
            at = at + reading_.lineDuration(i);
        }
        starts.back() = at;
        return starts;
    }
    const Q& start(int line) const { return starts_[static_cast<std::size_t>(line)]; }

    std::vector<TempoMark<Q>> tempoMarks()
    {
        // Only lines that say something about tempo are collected. *MM markings are read whatever
        // the rules, since the clock must follow them in any case; designations and meters matter
        // only for a word's tempo.
        std::vector<TempoLine<Q>> lines;
        for (int i = 0; i < lineCount_; i++) {
            const HumdrumLine& line = score_[i];
            TempoLine<Q> tempo{start(i), {}, std::nullopt, nullptr};
            if (line.getType() == LINE_BIBLIOGRAPHIC && rules_.wordTempo) {
                if (std::optional<std::string_view> text = movementDesignationText(line.getToken(0))) {
                    tempo.designation = readDesignatedTempo(*text);
                }
            } else if (line.getType() == LINE_INTERPRETATION) {
                tempo.marking = lineTempoMarking(line);
                if (rules_.wordTempo) {
                    tempo.meter = meterOfLine(line);
                }
            }
            if (tempo.marking || tempo.meter != nullptr || tempo.designation.kind != DesignatedTempo::Kind::None) {
                lines.push_back(tempo);
            }
        }
        // Q is spelled out because a vector converts to the span parameter only when the template
        // argument is not deduced.
        std::vector<TempoMark<Q>> marks = tempoMarksOfLines<Q>(lines);
        // Every *MM gives a mark; any other came from a word.
        const auto markings =
            std::count_if(lines.begin(), lines.end(), [](const TempoLine<Q>& l) { return l.marking.has_value(); });
        // An OMD word at the start and one later *MM give two marks for one marking, so a word was
        // played. A word that stands only after the first *MM gives no mark and leaves this false.
        wordsPlayed_ = static_cast<std::ptrdiff_t>(marks.size()) != markings;
        return marks;
    }

    // Each held line's span: to the end of its longest note or rest with a
    // fermata. A tie's middle note holds until the tied note's end, found
    // from the note that began the tie.
    std::vector<HeldSpan<Q>> heldSpans()
    {
        // The spans go out unsorted and possibly overlapping, since the clock's constructor merges
        // them itself.
        std::vector<HeldSpan<Q>> held;
        if (!rules_.fermatas) {
            return held;
        }
        struct Place {
            int line;
            int field;
            int subtoken;
        };
        // Where the latest tie on a primary track and key number began. An entry is replaced when
        // another '[' opens on the same track and key.
        std::map<std::pair<int, int>, Place> tieStarts;
        std::string note;
        for (int i = 0; i < lineCount_; i++) {
            const HumdrumLine& line = score_[i];
            if (line.getType() != LINE_DATA) {
                continue;
            }
            std::optional<Q> end;
            for (int j = 0; j < line.getFieldCount(); j++) {
                if (!isKernField(line, j) || isNullToken(line.getToken(j))) {
                    continue;
                }
                const int track = line.getPrimaryTrack(j);
                // The piece's number within the token, which tied() takes as its subtoken. It has
                // to advance for every piece, rests and unmarked notes included.
                int k = 0;
                forEachPiece(line.getToken(j), ' ', [&](std::string_view piece) {
                    const NoteMarks marks = readNoteMarks(piece);
                    const bool opens = piece.find('[') != std::string_view::npos;
                    const bool middle = piece.find('_') != std::string_view::npos;
                    std::optional<Place> from;
                    // An opening note is recorded even without a fermata, because a middle note
                    // further on may carry one and will need its place.
                    if (!marks.rest && (opens || (middle && holdsFermata(marks)))) {
                        // keyNumberFromKern is given a C string, and a piece is a view into the
                        // token that need not end in a null.
                        note.assign(piece);
                        const std::pair<int, int> tie{track, MusicConvert::keyNumberFromKern(note.c_str())};
                        if (opens) {
                            tieStarts[tie] = Place{i, j, k};
                        } else if (auto found = tieStarts.find(tie); found != tieStarts.end()) {
                            from = found->second;
                        }
                    }
                    if (holdsFermata(marks)) {
                        // A tie that starts at 4 and lasts 6 quarters ends at 10; a fermata on its
                        // middle note at 6 gives the span 6 to 10. Without a recorded start, the
                        // note's own tied duration from this line is used.
                        const Q held = from ? start(from->line) + reading_.tied(from->line, from->field, from->subtoken)
                                            : start(i) + reading_.tied(i, j, k);
                        // Keeps the later of the two ends, so the longest fermata on the line
                        // decides.
                        end = end && !(*end < held) ? *end : held;
                    }
                    k++;
                    return true;
                });
            }
            if (end) {
                held.push_back({start(i), *end});
            }
        }
        // Asked of the merged spans because a fermata on a grace note leaves a span with no
        // length. Such a span alone changes no tempo and must not give up the exact clock.
        held_ = !mergeHeldSpans(held).empty();
        return held;
    }

    double seconds(const Q& at) const
    {
        // The exact clock is asked with Rational positions only, so this branch is compiled out
        // for doubles.
        if constexpr (std::is_same_v<Q, Rational>) {
            if (exactClock_ != nullptr) {
                return exactClock_->seconds(at);
            }
        }
        return clock_.seconds(at);
    }

    // Whether the clock plays the position at half tempo.
    bool heldAt(const Q& at) const
    {
        // The last change at or before the position decides, and before the first change nothing
        // is held. At the exact end of a span the position already counts as free, as the span's
        // end is itself a change.
        const std::vector<TempoEvent<Q>>& changes = clock_.tempoEvents();
        auto after = std::upper_bound(changes.begin(), changes.end(), at,
                                      [](const Q& position, const TempoEvent<Q>& e) { return position < e.at; });
        return after != changes.begin() && (after - 1)->held;
    }

    int lineEnd(int line, int walked) const
    {
        // One past the line's last event. lineFirstEvent needs an entry for every line, and a line
        // without events has the same entry as the next line, which gives an empty range.
        return line + 1 < lineCount_ ? conductor_.lineFirstEvent[static_cast<std::size_t>(line) + 1] : walked;
    }

    // Every event but the notes stands at its line's start.
    void retimeLineEvents(int walked)
    {
        for (int i = 0; i < lineCount_; i++) {
            const double t = seconds(start(i));
            for (int e = conductor_.lineFirstEvent[static_cast<std::size_t>(i)]; e < lineEnd(i, walked); e++) {
                EventRecord& event = events_[e];
                switch (event.kind) {
                case EVENT_NOTE_ON:
                case EVENT_NOTE_OFF:
                    // This continues the event loop, so the time assignment below the switch is
                    // passed over; playNotes() sets the times of notes. The other cases break out
                    // of the switch and do reach it.
                    continue;
                case EVENT_MEASURE:
                case EVENT_INSTRUMENT:
                    // These kinds carry their time in data2 as well, and the two must agree.
                    event.data2 = t;
                    break;
                case EVENT_TEMPO:
                    // A marking inside a held span is played at half its tempo.
                    event.data2 = heldAt(start(i)) ? event.data2 / 2.0 : event.data2;
                    break;
                default:
                    break;
                }
                event.time = t;
            }
        }
    }

    // The notes of each line (the walk gives them line by line): shortened,
    // rolled, accented and timed on the clock.
    void playNotes()
    {
        std::vector<std::vector<NoteMarks>> marksOfField;
        std::vector<int> rollOfField;
        std::vector<RollToken> rollTokens;
        std::vector<int> rollFields;
        std::vector<RolledNote<Q>> rolled;
        std::vector<std::size_t> rolledNotes;
        std::vector<Q> tieds;
        std::vector<Q> lengths;
        std::vector<Q> offsets;
        std::string text;
        // Each round takes the run of notes that share a line, n up to last, and ends by moving n
        // to last. Notes of one line must therefore stand together in the table.
        for (std::size_t n = 0; n < notes_.size();) {
            const int i = notes_[n].line;
            std::size_t last = n;
            while (last < notes_.size() && notes_[last].line == i) {
                last++;
            }
            const HumdrumLine& line = score_[i];
            const int fields = line.getFieldCount();
            marksOfField.assign(static_cast<std::size_t>(fields), {});
            // -1 stands for a field that does not roll.
            rollOfField.assign(static_cast<std::size_t>(fields), -1);
            rollTokens.clear();
            rollFields.clear();
            for (int j = 0; j < fields; j++) {
                if (!isKernField(line, j)) {
                    continue;
                }
                readChordMarks(line.getToken(j), marksOfField[static_cast<std::size_t>(j)]);
                if (rules_.arpeggios && !isNullToken(line.getToken(j))) {
                    const std::vector<NoteMarks>& pieces = marksOfField[static_cast<std::size_t>(j)];
                    rollTokens.push_back({line.getPrimaryTrack(j), arpeggioOfToken(pieces)});
                    // Runs parallel to rollTokens and leads from a token's index back to its
                    // field, as fields that are not **kern or hold a null token are left out.
                    rollFields.push_back(j);
                }
            }
            if (!rollTokens.empty()) {
                const std::vector<int> rolls = rollsOfLine(rollTokens, groups());
                for (std::size_t t = 0; t < rolls.size(); t++) {
                    rollOfField[static_cast<std::size_t>(rollFields[t])] = rolls[t];
                }
            }

            // Lengths first, then the rolls among the notes that sound.
            tieds.clear();
            lengths.clear();
            offsets.assign(last - n, Q(0));
            int rollCount = 0;
            for (std::size_t m = n; m < last; m++) {
                const NoteDetail& note = notes_[m];
                // The unshortened duration is kept in tieds, to tell further down whether a rule
                // changed the note.
                const Q tied = reading_.tied(i, note.field, note.subtoken);
                const NoteMarks& marks =
                    marksOfField[static_cast<std::size_t>(note.field)][static_cast<std::size_t>(note.subtoken)];
                tieds.push_back(tied);
                lengths.push_back(rules_.articulations ? articulatedLength(tied, marks.articulation) : tied);
                // Becomes one more than the highest roll number found, and stays 0 when every
                // field has -1, so that the roll loop is skipped.
                rollCount = std::max(rollCount, rollOfField[static_cast<std::size_t>(note.field)] + 1);
            }
            for (int roll = 0; roll < rollCount; roll++) {
                rolled.clear();
                rolledNotes.clear();
                for (std::size_t m = n; m < last; m++) {
                    const NoteDetail& note = notes_[m];
                    // A grace note takes no time, so it has nothing to roll.
                    if (rollOfField[static_cast<std::size_t>(note.field)] != roll || !(Q(0) < lengths[m - n])) {
                        continue;
                    }
                    text.assign(line.getSubtokenView(note.field, note.subtoken, ' '));
                    // Every note starts at 0 here, so its start after the roll is its offset from
                    // the line. The end is the articulated length, which means staccato shortens a
                    // note before the roll delays it.
                    rolled.push_back({MusicConvert::keyNumberFromKern(text.c_str()), Q(0), lengths[m - n]});
                    rolledNotes.push_back(m - n);
                }
                // A quarter-note chord of three keys comes back with starts 0, 1/16 and 1/8 and
                // its ends still at 1, which makes the lengths 1, 15/16 and 7/8. Results return
                // through rolledNotes, since skipped notes leave gaps.
                rollChord<Q>(rolled);
                for (std::size_t r = 0; r < rolled.size(); r++) {
                    offsets[rolledNotes[r]] = rolled[r].start;
                    lengths[rolledNotes[r]] = rolled[r].end - rolled[r].start;
                }
            }

            for (std::size_t m = n; m < last; m++) {
                NoteDetail& note = notes_[m];
                const Q& offset = offsets[m - n];
                const Q& length = lengths[m - n];
                const Q onset = start(i) + offset;
                // The reference stays valid because no event is added to the list before insert().
                EventRecord& on = events_[note.event];
                on.time = seconds(onset);
                events_[note.offEvent].time = seconds(onset + length);
                if (rules_.articulations) {
                    const NoteMarks& marks =
                        marksOfField[static_cast<std::size_t>(note.field)][static_cast<std::size_t>(note.subtoken)];
                    // At this point data2 of the NoteOn still holds the velocity after dynamics.
                    // Accents share the switch of the articulations.
                    on.data2 = accentedVelocity(static_cast<int>(on.data2), marks.accent);
                }
                // The table's positions change only where a rule moved the note.
                if (Q(0) < offset || length != tieds[m - n]) {
                    // Sized only when the first note changes, so an empty noteRolls means that no
                    // rule moved or shortened any note. Once sized it has an entry for every note,
                    // indexed as the note table is.
                    if (conductor_.noteRolls.empty()) {
                        conductor_.noteRolls.resize(notes_.size());
                    }
                    conductor_.noteRolls[m] = exactOffset(offset);
                    note.onsetQ = quartersAsDouble(onset);
                    note.durationQ = quartersAsDouble(length);
                    if constexpr (std::is_same_v<Q, Rational>) {
                        // The exact reading expects noteLengths to have an entry for this note
                        // already; nothing here sizes it.
                        conductor_.noteLengths[m] = length;
                    }
                }
            }
            n = last;
        }
    }

    const InstrumentGroups& groups()
    {
        // Made on first use, since only rolls and pedal marks ask for the groups, and then kept
        // for all later lines.
        if (!groups_) {
            groups_.emplace(kernPartsOf(score_));
        }
        return *groups_;
    }

    // The creation number just before the events of a line: the events the
    // rules add there list before the line's own at the same time.
    double sequenceBefore(int line, int walked) const
    {
        // The result is the number of the first event at or after the line, and callers subtract a
        // fraction to land before it. If that number is 12, a tempo event gets 11.5 and pedal
        // events fall between 11.75 and 12. Past the last event it is the last number plus one,
        // and 0 for an empty list.
        const int first = line < lineCount_ ? conductor_.lineFirstEvent[static_cast<std::size_t>(line)] : walked;
        if (first < walked) {
            return events_[first].sequence;
        }
        return walked > 0 ? events_[walked - 1].sequence + 1.0 : 0.0;
    }

    // A tempo event wherever the clock changes tempo but no *MM of the
    // score stands to show it: a word's tempo, a held span's start and end.
    void addTempoEvents(std::vector<Added>& added, int walked) const
    {
        // Filled line by line and so in ascending order, which the binary search below depends on.
        std::vector<Q> markings;
        for (int i = 0; i < lineCount_; i++) {
            for (int e = conductor_.lineFirstEvent[static_cast<std::size_t>(i)]; e < lineEnd(i, walked); e++) {
                if (events_[e].kind == EVENT_TEMPO) {
                    markings.push_back(start(i));
                    break;
                }
            }
        }
        for (const TempoEvent<Q>& change : clock_.tempoEvents()) {
            if (std::binary_search(markings.begin(), markings.end(), change.at)) {
                // The event of that *MM already shows the played tempo, halved where needed by
                // retimeLineEvents(), and a second one would repeat it.
                continue;
            }
            // Before the first line at or after the change.
            const int line = static_cast<int>(
                std::lower_bound(starts_.begin(), starts_.begin() + lineCount_, change.at) - starts_.begin());
            // The clock counts anything before 0 as 0, and the event's time follows suit.
            const Q at = change.at < Q(0) ? Q(0) : change.at;
            // The line may equal lineCount_ when the change lies after the start of the last line,
            // as the end of a final fermata can; insert() then puts the event at the very end.
            added.push_back({line, EventRecord{.kind = EVENT_TEMPO,
                                               .value = 0,
                                               .time = seconds(at),
                                               .text = nullptr,
                                               .data1 = 0.0,
                                               .data2 = change.quartersPerMinute,
                                               .sequence = sequenceBefore(line, walked) - 0.5}});
        }
    }

    void addPedalEvents(std::vector<Added>& added, int walked)
    {
        std::vector<PedalMark> marks;
        for (int i = 0; i < lineCount_; i++) {
            const HumdrumLine& line = score_[i];
            if (line.getType() != LINE_INTERPRETATION) {
                continue;
            }
            marks.clear();
            for (int j = 0; j < line.getFieldCount(); j++) {
                const PedalMarking marking = pedalMarkingOf(line.getToken(j));
                if (isKernField(line, j) && marking != PedalMarking::None) {
                    marks.push_back({line.getPrimaryTrack(j), marking});
                }
            }
            if (marks.empty()) {
                continue;
            }
            const std::vector<PedalEvent> pedals = pedalEventsOfLine(marks, groups());
            const double t = seconds(start(i));
            const double sequence = sequenceBefore(i, walked);
            for (std::size_t p = 0; p < pedals.size(); p++) {
                // Spreads the line's pedal events evenly within the quarter below the sequence
                // number. Two events before number 12 get about 11.83 and 11.92, which keeps a
                // release ahead of a press and both after a tempo event at 11.5.
                const double step = 0.25 / static_cast<double>(pedals.size() + 1);
                added.push_back({i, EventRecord{.kind = EVENT_PEDAL,
                                                .value = pedals[p].track,
                                                .time = t,
                                                .text = nullptr,
                                                .data1 = pedals[p].down ? 1.0 : 0.0,
                                                .data2 = 0.0,
                                                .sequence = sequence - 0.25 + step * static_cast<double>(p + 1)}});
                // The same press or release in ticks, for the conductor details. These entries are
                // appended, where playedTempos is cleared first.
                conductor_.pedals.push_back({ticksFromQuarters(start(i)), pedals[p].track, pedals[p].down});
            }
        }
    }

    // The added events into the list before their lines' events, so that
    // the walk's order (every event but the NoteOffs in time order) holds;
    // every index into the list follows.
    void insert(std::vector<Added>& added)
    {
        if (added.empty()) {
            return;
        }
        std::stable_sort(added.begin(), added.end(), [](const Added& a, const Added& b) { return a.line < b.line; });
        const int walked = events_.getSize();
        DynArray<EventRecord> rebuilt;
        rebuilt.setAllocSize(walked + static_cast<int>(added.size()));
        // The new index of each event of the walk, by its old one.
        std::vector<int> moved(static_cast<std::size_t>(walked));
        std::size_t next = 0;
        // Goes one step past the last line to take in events added at lineCount_. The walk's
        // events are copied through the ranges of lineFirstEvent, so the first line's entry has to
        // be 0 for the list to stay complete.
        for (int i = 0; i <= lineCount_; i++) {
            while (next < added.size() && added[next].line == i) {
                rebuilt.append(added[next++].event);
            }
            if (i == lineCount_) {
                break;
            }
            const int first = conductor_.lineFirstEvent[static_cast<std::size_t>(i)];
            // Set after the added events went in, so it still names the line's own first event.
            // Overwriting it now does no harm, because lineEnd() reads the entry of the next line,
            // which is still the old one.
            conductor_.lineFirstEvent[static_cast<std::size_t>(i)] = rebuilt.getSize();
            for (int e = first; e < lineEnd(i, walked); e++) {
                moved[static_cast<std::size_t>(e)] = rebuilt.getSize();
                rebuilt.append(events_[e]);
            }
        }
        events_ = rebuilt;
        // Both indices of a note move, because events added before later lines shift everything
        // behind them.
        for (NoteDetail& note : notes_) {
            note.event = moved[static_cast<std::size_t>(note.event)];
            note.offEvent = moved[static_cast<std::size_t>(note.offEvent)];
        }
        for (ScoreMarking& marking : conductor_.markings) {
            // A negative index refers to no event and stays as it is.
            if (marking.event >= 0) {
                marking.event = moved[static_cast<std::size_t>(marking.event)];
            }
        }
    }

    Reading reading_;
    HumdrumScore& score_;
    const PerformanceRules& rules_;
    DynArray<EventRecord>& events_;
    std::vector<NoteDetail>& notes_;
    ConductorDetails& conductor_;
    int lineCount_;
    std::vector<Q> starts_;
    // Set while the clock is made: whether a word's tempo or a held span
    // changes the score's own tempos.
    bool wordsPlayed_ = false;
    // Has to be declared before clock_, as does wordsPlayed_: their initializers would otherwise
    // run after heldSpans() and tempoMarks() and wipe out what those found.
    bool held_ = false;
    PerformanceClock<Q> clock_;
    // Null means that clock_ gives the times. Set in the constructor's body at the earliest, once
    // both flags are known.
    const ExactClock* exactClock_ = nullptr;
    std::optional<InstrumentGroups> groups_;
};

}  // namespace

// Expects the events in the walk's order, line by line, with lineFirstEvent, the note table and
// the markings holding indices into that list. It changes all three arguments in place and keeps
// those indices in step with the events it adds.
void applyPerformanceRules(HumdrumScore& score, const PerformanceRules& rules, double defaultTempo,
                           DynArray<EventRecord>& events, std::vector<NoteDetail>& notes,
                           ConductorDetails& conductor, const ExactClock* exactClock)
{
    if (score.hasExactTimes()) {
        RulePlayer<ExactReading>(ExactReading{score}, score, rules, defaultTempo, events, notes, conductor, exactClock)
            .play();
    } else {
        // Double positions cannot be put to the exact clock, so none is handed on.
        RulePlayer<DoubleReading>(DoubleReading{score}, score, rules, defaultTempo, events, notes, conductor, nullptr)
            .play();
    }
}

}  // namespace tonaria
