#ifndef TONARIA_PERFORMANCE_PERFORMANCE_H
#define TONARIA_PERFORMANCE_PERFORMANCE_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tonaria/analysis/ExactClock.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/foundation/DynArray.h"
#include "tonaria/humdrum/Expansion.h"
#include "tonaria/performance/EventExtraction.h"
#include "tonaria/performance/EventRecord.h"
#include "tonaria/performance/NoteRows.h"

namespace tonaria {

// Which performance of a score to play.
enum class ExpansionChoice {
    None,     // the file as written
    Default,  // the default expansion list, else the repeat barlines
    Named,    // the list named by PerformanceRequest::expansionList only
};

// The rules by which a performance plays the score as a musician would,
// beyond its notes and rhythm; each has a switch of its own, and all are
// off by default: the score as written.
struct PerformanceRules {
    // Before the first numeric *MM, the tempo an !!!OMD record names.
    bool wordTempo = false;
    // A line with a fermata on a note or rest played at half tempo until
    // the longest such note ends.
    bool fermatas = false;
    // Staccato and staccatissimo shorten notes; accents add velocity.
    bool articulations = false;
    // Chords with ':' or '::' rolled from the lowest key up.
    bool arpeggios = false;
    // *ped and *Xped press and release the sustain pedal of the part.
    bool pedal = false;

    static constexpr PerformanceRules all() { return {true, true, true, true, true}; }
    constexpr bool any() const { return wordTempo || fermatas || articulations || arpeggios || pedal; }
};

// Everything that selects a performance of a score. The defaults are the
// tool's without options; a new way of playing a score is a new field here.
struct PerformanceRequest {
    double defaultTempo = 60.0;  // quarter notes per minute until a *MM
    bool pitchClass = false;     // keys as pitch classes 0-11 (not for MIDI)
    bool barlines = true;        // measure events in the event list
    bool dynamics = false;       // NoteOn velocities from the **dynam spines
    ExpansionChoice expansion = ExpansionChoice::None;
    std::string expansionList{};  // under ExpansionChoice::Named
    // What to gather beyond the events: the notes (for the note table,
    // the JSON document and MIDI) and the conductor details (for MIDI).
    // The listing needs neither, and is made faster without them.
    bool notes = true;
    bool conductor = true;
    // The events in the listing's order. Off, they stay in the walk's
    // order (line by line, each NoteOff right after its NoteOn, the other
    // events in the same order as ordered), which is all the note table, the
    // JSON document and MIDI need, and costs no sort.
    bool listingOrder = true;
    // Positions and times from exact fractions: every note's onset,
    // duration and beat in quarter notes, and every event's time as the
    // exact sum of the lines' durations at their tempos, rounded once (the
    // note table, the JSON document, MIDI, the Python module). Off, the
    // listing's clock: single-precision positions and milliseconds summed
    // line by line, which the listing keeps byte for byte and which spares
    // the exact analysis.
    bool exactTimes = true;
    PerformanceRules rules{};
};

// The performance as a musician plays it (the tool's --perform): every
// rule on, with the default expansion (unless a list is named already)
// and the dynamics.
PerformanceRequest performedAsMusician(PerformanceRequest request);

// A score as performed: the score that was played (the expansion, or the
// file as read) and what the walk over it found. Its texts point into that
// score; moving a Performance keeps them valid.
class Performance {
public:
    // The request it was made for.
    const PerformanceRequest& request() const { return request_; }
    // The score played: its lines are what the events and notes refer to.
    const HumdrumScore& score() const { return *score_; }
    // The expansion used, if any: a file with nothing to repeat is played
    // as read, and then there is none.
    const std::optional<Expansion>& expansion() const { return expansion_; }

    // Every event in the listing's order (by time, then creation; unless
    // the request turned it off), at its time in seconds from the start.
    const DynArray<EventRecord>& events() const { return *events_; }
    // Every sounding note, in the listing's order of their NoteOns (empty
    // unless the request asked for notes).
    const std::vector<NoteDetail>& notes() const { return notes_; }
    // Where lines and markings stand in quarter notes, for MIDI (empty
    // unless the request asked for them).
    const ConductorDetails& conductor() const { return conductor_; }
    // The exact clock the times come from (none unless the request asked
    // for exact times): the exact position of every line in quarter notes
    // and the time of any position.
    const std::optional<ExactClock>& clock() const { return clock_; }

    Performance(Performance&&) noexcept = default;
    Performance& operator=(Performance&&) noexcept = default;
    ~Performance();

private:
    friend class PerformanceMaker;
    Performance();

    PerformanceRequest request_;
    std::unique_ptr<HumdrumScore> owned_;  // the expansion, or the score given to keep
    HumdrumScore* score_ = nullptr;
    std::optional<Expansion> expansion_;
    // Held by pointer, so that a move never copies the list.
    std::unique_ptr<DynArray<EventRecord>> events_;
    std::vector<NoteDetail> notes_;
    ConductorDetails conductor_;
    std::optional<ExactClock> clock_;
};

// Plays the score as asked: expands it, analyses its rhythm in quarter
// notes (a score analysed already keeps its analysis, which must then be
// in quarter notes, as analyzeRhythm("4") makes it), walks its events and
// orders them. A score that breaks the rules (a zero tempo, a named list
// that does not exist) fails through fatal().
//
// Given by std::move, the score becomes part of the performance. Given as
// is, the performance refers to it, and it must outlive the performance
// and not change meanwhile (nothing is copied; an expansion is a score of
// its own, which the performance holds).
Performance perform(HumdrumScore&& score, const PerformanceRequest& request = {});
Performance perform(HumdrumScore& score, const PerformanceRequest& request = {});

// The expansion a request asks for, as perform() makes it: nothing when it
// asks for none or the score has nothing to repeat. For writers that need
// the performance's score but not its events (MusicXML).
std::optional<Expansion> expansionFor(const HumdrumScore& score, const PerformanceRequest& request);

}  // namespace tonaria

#endif
