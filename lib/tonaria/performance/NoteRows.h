#ifndef TONARIA_PERFORMANCE_NOTEROWS_H
#define TONARIA_PERFORMANCE_NOTEROWS_H

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tonaria/performance/EventRecord.h"
#include "tonaria/foundation/DynArray.h"

namespace tonaria {

// What the extraction knows of one sounding note beyond its NoteOn and
// NoteOff events; gathered only when notes are asked for.
struct NoteDetail {
    // Indexes of the note's NoteOn and NoteOff in the event list.
    int event;
    int offEvent;
    // 0-based line index in the score played (the performance), and in
    // the file as read (the same without an expansion).
    int line;
    int fileLine;
    int field;     // 0-based
    int subtoken;  // 0-based
    // Last numbered barline before the note's line in the file as read
    // (every pass of a repeated bar has its number); -1 before the first.
    int measure;
    // How many times the performance has played the note's line of the
    // file, this time included: 1 the first time, 2 on a repeat, ...
    int pass;
    // Position from the first data line and tied length, in quarter notes,
    // and the line's beat in its measure, from 1: the exact fractions
    // rounded once under exact times, else the rhythm analysis's single
    // precision values.
    // (Under the performance rules, onsetQ includes how far a rolled chord
    // moved the note's start, and durationQ is what it sounds from there.)
    double onsetQ;
    double durationQ;
    double beat;
    // The field's spine-info text and its whole token (the note is piece
    // subtoken of it), owned by the score: a note costs no allocation.
    // The exact lengths and rolls that MIDI needs beside these are in the
    // conductor details, so that a table's notes stay small.
    const char* spine;
    const char* token;
};

// The values of one row of the note table, column by column: what every
// writer of the table (CSV, TSV, JSON, the Python module) prints, so that
// the rules for a value live here only. The texts point into the score or
// into the NoteRows that made the row, and last until its next row.
struct NoteRow {
    double onsetS;
    double offsetS;
    double onsetQ;
    double durationQ;
    int measure;  // -1 before the first numbered barline: no value
    int pass;
    double beat;
    int track;
    std::string_view spine;
    int line;  // 1-based, as editors count: in the file as read
    int performanceLine;  // 1-based: in the score played
    int field;
    int subtoken;
    long long key;
    std::string_view pitch;
    std::string_view kern;
    long long velocity;
};

// The number of columns, and the name of column c (0-based), as the CSV
// header gives them.
constexpr int NOTE_COLUMN_COUNT = 16;
std::string_view noteColumnName(int column);

// Makes the rows of a table, one note at a time, with the pitch names of
// the last note texts at hand: a score repeats the same few notes, and a
// lookup costs far less than spelling one again. One NoteRows serves the
// notes of one score: it knows a token again by its address.
class NoteRows {
public:
    NoteRow row(const tonaria::DynArray<EventRecord>& events, const NoteDetail& note);

private:
    // The note's own piece of its token: piece subtoken of the chord.
    std::string_view kernOf(const NoteDetail& note);
    std::string_view pitchOf(std::string_view kern);
    // The token of the last note, its subtoken and where its piece ended.
    std::string_view token_;
    int subtoken_ = -1;
    std::size_t pieceEnd_ = 0;
    static constexpr int INDEX_BITS = 12;
    struct Entry {
        bool used = false;
        std::string kern;
        std::string name;
    };
    std::vector<Entry> entries_ = std::vector<Entry>(std::size_t(1) << INDEX_BITS);
    // The names of the 40 pitch classes, as they are first needed, and
    // the pitch names of the base-40 numbers of sixteen octaves.
    std::array<std::string, 40> classNames_;
    std::array<bool, 40> classNamed_{};
    std::vector<std::string> byBase40_ = std::vector<std::string>(40 * 16);
    std::vector<bool> byBase40Known_ = std::vector<bool>(40 * 16);
};

// Puts the notes in the table's order, the listing's: by onset, then
// creation. Returns where each note came from (the old index of each new
// place), for lists that go with the notes; empty when they were in order.
std::vector<std::size_t> orderNotes(const tonaria::DynArray<EventRecord>& events, std::vector<NoteDetail>& notes);

// The spelled pitch name with octave of a **kern note ("C4" for middle C,
// "F#5", "B-3"), from the library's pitch spelling; empty without a pitch.
std::string pitchName(const char* kern);

}  // namespace tonaria

#endif
