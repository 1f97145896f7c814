#ifndef TONARIA_TOOL_NOTETABLE_H
#define TONARIA_TOOL_NOTETABLE_H

#include <string>
#include <vector>

#include "EventRecord.h"
#include "foundation/DynArray.h"

namespace kernevents {

class OutputFile;

// What the extraction knows of one sounding note beyond its NoteOn and
// NoteOff events; gathered only when a note table is asked for.
struct NoteDetail {
    // Index of the note's NoteOn in the (unordered) event list; its NoteOff
    // follows it directly.
    int event;
    int line;      // 0-based line index in the score
    int field;     // 0-based
    int subtoken;  // 0-based
    // Position from the first data line and tied length, in quarter notes.
    double onsetQ;
    double durationQ;
    // Last numbered barline before the note; -1 before the first.
    int measure;
    // The line's beat in its measure, from 1, in quarter notes.
    double beat;
    // The field's spine-info text, owned by the score.
    const char* spine;
    std::string kern;
};

// Where the extraction puts the details of every note, when not null.
extern std::vector<NoteDetail>* noteDetails;

enum class TableFormat { Csv, Tsv, Json };

// Writes the note table of the events (as extracted, absolute times, not yet
// ordered) and their note details: one header and one row per note for CSV
// and TSV, one document for JSON (which also lists the other events). The
// notes come in the listing's order: by onset, then creation. fileName is
// the name the user gave; keys are as extracted (pitch classes under -c).
void writeNoteTable(const tonaria::DynArray<EventRecord>& events, std::vector<NoteDetail>& notes,
                    TableFormat format, const char* fileName, OutputFile& out);

// The spelled pitch name with octave of a **kern note ("C4" for middle C,
// "F#5", "B-3"), from the library's pitch spelling; empty without a pitch.
std::string pitchName(const char* kern);

}  // namespace kernevents

#endif
