#ifndef TONARIA_PERFORMANCE_MIDIWRITER_H
#define TONARIA_PERFORMANCE_MIDIWRITER_H

#include <string>

#include "tonaria/midi/MidiFile.h"
#include "tonaria/performance/Performance.h"

namespace tonaria {

class OutputSink;

// The Standard MIDI File of a performance (made with its note and
// conductor details):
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
MidiFile midiFile(const Performance& performance);

// The bytes of midiFile, as a file holds them.
std::string midiBytes(const Performance& performance);

// midiBytes written to the sink, which it flushes.
void writeMidi(const Performance& performance, OutputSink& out);

}  // namespace tonaria

#endif
