#ifndef TONARIA_TOOL_EVENTORDER_H
#define TONARIA_TOOL_EVENTORDER_H

#include "EventRecord.h"
#include "tonaria/foundation/DynArray.h"

namespace kernevents {

// Sorts the list stably by compareEvents, in place. Events less than
// 0.0001 s apart that chain over more than that can make the comparison
// circular (a before b before c before a); no order then satisfies it, and
// this one may differ from another sort's.
void orderEvents(tonaria::DynArray<EventRecord>& events);

}  // namespace kernevents

#endif
