#ifndef TONARIA_PERFORMANCE_EVENTRECORD_H
#define TONARIA_PERFORMANCE_EVENTRECORD_H

#include <cmath>

namespace tonaria {

// Event kinds of the listing.
constexpr int EVENT_MEASURE = 0;
constexpr int EVENT_NOTE_ON = 1;
constexpr int EVENT_NOTE_OFF = 2;
constexpr int EVENT_COMMENT = 3;
constexpr int EVENT_TEMPO = 4;
constexpr int EVENT_KEY_SIGNATURE = 5;
constexpr int EVENT_BIBLIOGRAPHIC = 6;
constexpr int EVENT_INSTRUMENT = 7;
// The sustain pedal (under the performance rules): value is the track,
// data1 1 for a press and 0 for a release.
constexpr int EVENT_PEDAL = 8;

// The name of an event kind in the JSON document and the Python module:
// "measure", "note_on", "note_off", "tempo", "keysig", "instrument",
// "comment", "bibliographic", "pedal".
const char* eventKindName(int kind);

// One event of the listing; a plain record, copied by value.
//
// The number and the text reference are separate members: a pointer does
// not fit in 32 bits, so the two uses cannot share one int.
//
// The two ints come first so that the record packs into 48 bytes: large
// scores hold millions of these.
struct EventRecord {
    int kind;
    // Measure number, track, or key-signature count, per kind.
    int value;
    // Seconds from the start when extracted; after ordering, seconds since
    // the previous listed event.
    double time;
    // Comment, bibliographic or instrument text, owned by the score's lines
    // (which outlive the listing); null for the other kinds.
    const char* text;
    double data1;
    double data2;
    // Creation number; a note's NoteOn and NoteOff share it.
    double sequence;
};

// Times closer than a tenth of a millisecond count as simultaneous, so
// rounding in the clock cannot reorder events written on one line.
inline bool simultaneous(double a, double b) { return std::abs(a - b) < 0.0001; }

// -1, 0 or 1: by time, and by creation number for simultaneous times.
int compareEvents(const EventRecord& a, const EventRecord& b);

}  // namespace tonaria

#endif
