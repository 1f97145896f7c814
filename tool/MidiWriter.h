#ifndef TONARIA_TOOL_MIDIWRITER_H
#define TONARIA_TOOL_MIDIWRITER_H

#include <vector>

#include "EventExtraction.h"
#include "EventRecord.h"
#include "NoteTable.h"
#include "tonaria/foundation/DynArray.h"
#include "tonaria/midi/MidiFile.h"

namespace kernevents {

class OutputFile;

// The Standard MIDI File of a score, from its extraction: the events (as
// extracted, absolute times, not yet ordered), the note details and the
// conductor details of the same walk.
//
// - Track 0, the conductor: the title (!!!OTL) as its name; the tempo in
//   force at the start (the default tempo, or -t, unless a *MM stands
//   there) and every *MM at its position; time signatures from the **kern
//   meters; key signatures from *k[...] with the mode of a key designation
//   (*E-:, *c#:) on the same line, else the next, else the previous, else
//   the latest one before, else major; the other bibliographic records and
//   the global comments as text events.
// - Track n (from 1): the n-th **kern spine in spine order, named by its
//   *I"Name, else by its instrument code; a program change from the code
//   (acoustic piano without one) at each instrument marking; its channel is
//   channelForTrack(n - 1), so never the percussion channel.
// - Notes at the ticks of their notated positions in quarter notes, each
//   position converted on its own: a note ends at its notated beat even
//   where the listing, which times it at its starting tempo, does not (a
//   note sounding across a tempo change). A note without duration (a grace
//   note) sounds GRACE_NOTE_TICKS. Keys outside 0 to 127 (possible in
//   **kern, not in MIDI) are left out; velocities are the listing's, kept
//   within 1 to 127.
tonaria::MidiFile midiFromExtraction(const tonaria::DynArray<EventRecord>& events,
                                     const std::vector<NoteDetail>& notes,
                                     const ConductorDetails& conductor, double defaultTempo);

// midiFromExtraction written to the output, which it finishes.
void writeMidi(const tonaria::DynArray<EventRecord>& events, const std::vector<NoteDetail>& notes,
               const ConductorDetails& conductor, double defaultTempo, OutputFile& out);

}  // namespace kernevents

#endif
