#include "EventRecord.h"

namespace kernevents {

int compareEvents(const EventRecord& a, const EventRecord& b)
{
    if (simultaneous(a.time, b.time)) {
        if (a.sequence < b.sequence) {
            return -1;
        }
        if (a.sequence > b.sequence) {
            return 1;
        }
        return 0;
    }
    return a.time < b.time ? -1 : 1;
}

}  // namespace kernevents
