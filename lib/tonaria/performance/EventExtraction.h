#ifndef TONARIA_PERFORMANCE_EVENTEXTRACTION_H
#define TONARIA_PERFORMANCE_EVENTEXTRACTION_H

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tonaria/performance/EventRecord.h"
#include "tonaria/performance/NoteRows.h"
#include "tonaria/foundation/DynArray.h"
#include "tonaria/foundation/Rational.h"

namespace tonaria {
class ExactClock;
class HumdrumScore;
class HumdrumLine;
}

namespace tonaria {

// What one extraction reads (perform makes them from its request).
struct ExtractionSettings {
    double defaultTempo = 60.0;  // quarter notes per minute until a *MM
    bool pitchClass = false;     // keys as pitch classes 0-11
    bool barlines = true;        // measure events
    bool dynamics = false;       // NoteOn velocities from **dynam spines
    // The times of the events and the positions of the notes from this
    // clock of the score's exact line durations (the score then analysed
    // WithExact); without one, from the listing's clock.
    const ExactClock* clock = nullptr;
};

// A default tempo as it was given (the tool's -t, the Python module's
// tempo=; asWritten for the message): one that is not a finite number, or
// zero, is fatal. The sign is the caller's to deal with.
void checkDefaultTempo(double value, std::string_view asWritten);

// What the MIDI file's conductor and note tracks need beyond the events:
// where each line and marking stands in quarter notes, and the markings the
// listing does not show. Gathered only when asked, so the listing costs
// nothing more.
struct ScoreMarking {
    enum class Kind : unsigned char {
        Event,           // the event at index event (tempo, key signature,
                         // instrument, comment or bibliographic record)
        Meter,           // the line's first **kern meter: top/bottom
        KeyDesignation,  // the line's first **kern key designation: top is 1
                         // for minor, 0 for major
        InstrumentName,  // *I"Name of the **kern spine of track top: text
        KernSpine,       // a **kern spine begins, track top
    };
    Kind kind;
    int event;  // Event: index in the event list; else -1
    int line;   // 0-based line index in the score
    long long top = 0;
    long long bottom = 0;
    // Owned by the score, like the events' texts.
    const char* text = nullptr;
    double quarters;  // position of the line from the start
};

struct ConductorDetails {
    // Quarter notes from the start to each line, by the walk's clock (the
    // same sum of line durations that times the listing).
    std::vector<double> lineQuarters;
    // Where each line's events begin in the event list as the walk made it
    // (the index its first event took, if it has one).
    std::vector<int> lineFirstEvent;
    std::vector<ScoreMarking> markings;  // in line order
    // Per note, in the order of the notes gathered with these details:
    // the exact tied length under exact times (else zero), for the ticks
    // that must be rounded once; and under the performance rules how far a
    // rolled chord moved the note's start in quarter notes (its length is
    // then what it sounds from there), empty while no rule moved a note.
    std::vector<Rational> noteLengths;
    std::vector<Rational> noteRolls;

    // Under the performance rules: the tempo played from each position on
    // (in place of the *MM markings), and the sustain pedal's changes.
    // At their MIDI ticks, from their exact positions.
    struct PlayedTempo {
        std::int64_t tick;
        double quartersPerMinute;
    };
    struct PedalChange {
        std::int64_t tick;
        int track;
        bool down;
    };
    bool performed = false;
    std::vector<PlayedTempo> playedTempos;
    std::vector<PedalChange> pedals;
};

// The tempo a line's first **kern *MM sets, if it has one: the walk's rule,
// for anyone who follows its tempo.
std::optional<double> lineTempoMarking(const tonaria::HumdrumLine& line);

// Appends the events of a rhythm-analysed score to the list, line by line:
// comments, bibliographic records, key signatures, tempos, instruments,
// barlines (unless barlines are switched off) and a NoteOn/NoteOff pair for
// every sounding **kern note, in the walk's order (not yet ordered by
// time), at seconds from the start. A zero tempo marking is fatal. counter
// numbers the events (and goes on from where it stands). Where noteDetails is given, every
// note's details are appended to it as well, for the note table and MIDI;
// where conductor is given, so are the line positions and markings.
// The number of the last numbered barline before each line of the score
// (-1 before the first), as the notes of the score's lines count it.
std::vector<int> measureBeforeEachLine(const tonaria::HumdrumScore& score);

void extractEvents(tonaria::HumdrumScore& score, tonaria::DynArray<EventRecord>& events,
                   const ExtractionSettings& settings, int& counter,
                   std::vector<NoteDetail>* noteDetails = nullptr,
                   ConductorDetails* conductor = nullptr);

}  // namespace tonaria

#endif
