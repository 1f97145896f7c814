#ifndef TONARIA_TOOL_EVENTEXTRACTION_H
#define TONARIA_TOOL_EVENTEXTRACTION_H

#include <vector>

#include "EventRecord.h"
#include "NoteTable.h"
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

// What one extraction reads. The tool's come from its options; a program
// that extracts several scores at once (threads) gives each its own.
struct ExtractionSettings {
    double defaultTempo = 60.0;  // quarter notes per minute until a *MM
    bool pitchClass = false;     // keys as pitch classes 0-11
    bool barlines = true;        // measure events
    bool dynamics = false;       // NoteOn velocities from **dynam spines
};

// The settings the tool's options gave.
ExtractionSettings toolSettings();

// The same walk with the caller's settings; counter numbers the events
// (and goes on from where it stands). Where noteDetails is given, every
// note's details are appended to it as well, for the note table and MIDI.
void extractEvents(tonaria::HumdrumScore& score, tonaria::DynArray<EventRecord>& events,
                   const ExtractionSettings& settings, int& counter,
                   std::vector<NoteDetail>* noteDetails = nullptr);

}  // namespace kernevents

#endif
