#ifndef TONARIA_TOOL_LISTINGWRITER_H
#define TONARIA_TOOL_LISTINGWRITER_H

#include <cstddef>
#include <iosfwd>

#include "EventRecord.h"
#include "OutputFile.h"
#include "tonaria/foundation/DynArray.h"

namespace kernevents {

// The text listing: one line per event, times as differences from the
// previous event. Its writer sits beside the other output formats, each
// formatting into the one OutputFile.

// Orders the list (stably), turns the times into differences from the
// previous event and writes one line per event to the output, which it
// finishes. A write error is fatal.
void writeListing(tonaria::DynArray<EventRecord>& events, OutputFile& out);

// writeListing on standard output.
void printEvents(tonaria::DynArray<EventRecord>& events);

// An upper bound of the characters formatEvent writes for this record.
std::size_t formattedLengthBound(const EventRecord& event);

// Writes the listing line of one record, without its end of line, at out,
// which must hold formattedLengthBound(event) characters; returns the
// number of characters written. Numbers are written like "%g".
std::size_t formatEvent(char* out, const EventRecord& event);

// The listing line of one record, without its end of line.
std::ostream& operator<<(std::ostream& out, const EventRecord& event);

}  // namespace kernevents

#endif
