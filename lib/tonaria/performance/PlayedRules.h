#ifndef TONARIA_PERFORMANCE_PLAYEDRULES_H
#define TONARIA_PERFORMANCE_PLAYEDRULES_H

#include <vector>

#include "tonaria/foundation/DynArray.h"
#include "tonaria/performance/EventExtraction.h"
#include "tonaria/performance/EventRecord.h"
#include "tonaria/performance/NoteRows.h"
#include "tonaria/performance/Performance.h"

namespace tonaria {

class ExactClock;
class HumdrumScore;

// Plays the events of a walk by the performance rules that are switched
// on: the walk's events (in its order, before any sort), with its notes and
// conductor details (lineQuarters and lineFirstEvent filled), are retimed
// on the clock of the word tempos and held fermatas, the notes shortened,
// rolled and accented, and tempo and pedal events added where the rules
// set them. Positions are the score's exact ones where its analysis has
// them (a fraction that did not fit: doubles instead). The velocities kept
// are the walk's (its dynamics run on the clock without the rules). Where no
// word or fermata changes the score's tempos, the times come from its exact
// clock, if given, as the note table's do without the rules.
void applyPerformanceRules(HumdrumScore& score, const PerformanceRules& rules, double defaultTempo,
                           DynArray<EventRecord>& events, std::vector<NoteDetail>& notes,
                           ConductorDetails& conductor, const ExactClock* exactClock);

}  // namespace tonaria

#endif
