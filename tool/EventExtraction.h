#ifndef TONARIA_TOOL_EVENTEXTRACTION_H
#define TONARIA_TOOL_EVENTEXTRACTION_H

#include "EventRecord.h"
#include "tonaria/foundation/DynArray.h"

namespace tonaria {
class HumdrumScore;
}

namespace kernevents {

// Creation number given to the next event; never reset, so a second
// extraction in the same run continues the numbering.
extern int eventCounter;

// Appends the events of a rhythm-analysed score to the list, line by line:
// comments, bibliographic records, key signatures, tempos, instruments,
// barlines (unless barlines are switched off) and a NoteOn/NoteOff pair for
// every sounding **kern note. Reads defaultTempo, pitchClassOutput and
// showBarlines. A zero tempo marking is fatal.
void extractEvents(tonaria::HumdrumScore& score, tonaria::DynArray<EventRecord>& events);

}  // namespace kernevents

#endif
