/*
 * Orders events by time, falling back on the creation number when times nearly coincide, and maps
 * each kind number to its fixed output name.
 */
#include "tonaria/performance/EventRecord.h"

namespace tonaria {

int compareEvents(const EventRecord& a, const EventRecord& b)
{
    if (simultaneous(a.time, b.time)) {
        if (a.sequence < b.sequence) {
            return -1;
        }
        if (a.sequence > b.sequence) {
            return 1;
        }
        // A note's NoteOn and NoteOff end here when they nearly coincide, leaving their order to
        // the sort.
        return 0;
    }
    // 1.00005 against 1.0 was settled above by number; 1.0002 against 1.0 gives 1 here.
    return a.time < b.time ? -1 : 1;
}

const char* eventKindName(int kind)
{
    switch (kind) {
    case EVENT_MEASURE:
        return "measure";
    case EVENT_NOTE_ON:
        return "note_on";
    case EVENT_NOTE_OFF:
        return "note_off";
    case EVENT_TEMPO:
        return "tempo";
    case EVENT_KEY_SIGNATURE:
        return "keysig";
    case EVENT_INSTRUMENT:
        return "instrument";
    case EVENT_COMMENT:
        return "comment";
    case EVENT_BIBLIOGRAPHIC:
        return "bibliographic";
    case EVENT_PEDAL:
        return "pedal";
    default:
        return "unknown";
    }
}

}  // namespace tonaria
