#ifndef TONARIA_TOOL_EVENTRECORD_H
#define TONARIA_TOOL_EVENTRECORD_H

#include <cstddef>
#include <iosfwd>

#include "foundation/DynArray.h"

namespace kernevents {

class OutputFile;

// Event kinds of the listing.
constexpr int EVENT_MEASURE = 0;
constexpr int EVENT_NOTE_ON = 1;
constexpr int EVENT_NOTE_OFF = 2;
constexpr int EVENT_COMMENT = 3;
constexpr int EVENT_TEMPO = 4;
constexpr int EVENT_KEY_SIGNATURE = 5;
constexpr int EVENT_BIBLIOGRAPHIC = 6;
constexpr int EVENT_INSTRUMENT = 7;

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

// -1, 0 or 1: by time, and by creation number for times less than 0.0001 s
// apart.
int compareEvents(const EventRecord& a, const EventRecord& b);

// Orders the list (stably), turns the times into differences from the
// previous event and prints one line per event on standard output.
// A write error on standard output is fatal.
void printEvents(tonaria::DynArray<EventRecord>& events);
// The same, into the given output (finished at the end).
void printEvents(tonaria::DynArray<EventRecord>& events, OutputFile& out);

// An upper bound of the characters formatEvent writes for this record.
std::size_t formattedLengthBound(const EventRecord& event);

// Writes the listing line of one record, without its end of line, at out,
// which must hold formattedLengthBound(event) characters; returns the
// number of characters written. Numbers are written like "%g".
std::size_t formatEvent(char* out, const EventRecord& event);

// Advises large pages for the whole 2 MB pages inside a fresh block that
// is written through soon after it is made: on large scores faulting in
// its pages one by one costs a noticeable part of the run. Advice only:
// the block works the same whatever the answer.
void adviseLargePages(void* base, std::size_t bytes);

// The listing line of one record, without its end of line.
std::ostream& operator<<(std::ostream& out, const EventRecord& event);

}  // namespace kernevents

#endif
