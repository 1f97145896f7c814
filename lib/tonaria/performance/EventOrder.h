#ifndef TONARIA_PERFORMANCE_EVENTORDER_H
#define TONARIA_PERFORMANCE_EVENTORDER_H

#include <cstdint>
#include <vector>

#include "tonaria/performance/EventRecord.h"
#include "tonaria/foundation/DynArray.h"

namespace tonaria {

// Sorts the list stably by compareEvents, in place. Events less than
// 0.0001 s apart that chain over more than that can make the comparison
// circular (a before b before c before a); no order then satisfies it, and
// this one may differ from another sort's.
// Where moved is given, it is filled with the new index of every record:
// moved[old] is where the record at old went (empty: none moved).
void orderEvents(tonaria::DynArray<EventRecord>& events, std::vector<std::uint32_t>* moved = nullptr);

}  // namespace tonaria

#endif
