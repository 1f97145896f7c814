#ifndef TONARIA_TOOL_NOTETABLE_H
#define TONARIA_TOOL_NOTETABLE_H

#include <string>
#include <string_view>
#include <vector>

#include "EventRecord.h"
#include "tonaria/foundation/DynArray.h"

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
    // Last numbered barline before the note; -1 before the first.
    int measure;
    // Position from the first data line and tied length, in quarter notes,
    // and the line's beat in its measure, from 1: single precision, as the
    // rhythm analysis keeps them.
    float onsetQ;
    float durationQ;
    float beat;
    // The field's spine-info text and its whole token (the note is piece
    // subtoken of it), owned by the score: a note costs no allocation.
    const char* spine;
    const char* token;
};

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
