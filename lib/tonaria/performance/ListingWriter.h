#ifndef TONARIA_PERFORMANCE_LISTINGWRITER_H
#define TONARIA_PERFORMANCE_LISTINGWRITER_H

#include <cstddef>
#include <iosfwd>

#include "tonaria/performance/EventRecord.h"
#include "tonaria/performance/Performance.h"

namespace tonaria {

class OutputSink;

// The text listing of a performance: one line per event in the listing's
// order, times as differences from the previous event. Flushes the sink at
// the end.
void writeListing(const Performance& performance, OutputSink& out);

// The same for any list in order (orderEvents), at absolute times.
void writeListing(const tonaria::DynArray<EventRecord>& events, OutputSink& out);

// An upper bound of the characters formatEvent writes for this record.
std::size_t formattedLengthBound(const EventRecord& event);

// Writes the listing line of one record, without its end of line, at out,
// which must hold formattedLengthBound(event) characters; returns the
// number of characters written. Numbers are written like "%g".
std::size_t formatEvent(char* out, const EventRecord& event);

// The listing line of one record, without its end of line.
std::ostream& operator<<(std::ostream& out, const EventRecord& event);

}  // namespace tonaria

#endif
