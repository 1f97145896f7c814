#ifndef TONARIA_MUSICXML_SCOREMODEL_H
#define TONARIA_MUSICXML_SCOREMODEL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tonaria/humdrum/Markings.h"
#include "tonaria/musicxml/MusicXml.h"

// What the writers write: the score read into parts and measures, each
// measure holding the notes, directions and attribute changes of every
// part with their exact positions. Built once, then written part by part,
// as a partwise document lists every measure of a part before the next.
namespace tonaria::detail {

// Positions and durations count units of a fraction of a quarter note
// that every rhythm of the score is a whole number of.
using Ticks = long long;

// How a duration is drawn: a note value (index into NOTE_TYPES, -1 for
// none), dots and the tuplet ratio (actual notes in the time of normal).
struct NoteLook {
    int type = -1;
    int dots = 0;
    long long actual = 1;
    long long normal = 1;
};

// "maxima" (index 0) down to "1024th" (13); "whole" is index 3.
extern const char* const NOTE_TYPES[14];
constexpr int WHOLE_TYPE = 3;

struct Note {
    Ticks onset = 0;
    Ticks duration = 0;  // 0 for a grace note
    int seq = 0;         // creation order: the order within a voice
    int staff = 1;
    int voice = 1;
    char step = 0;       // 'A'..'G'; 0 for a rest
    int alter = 0;
    int octave = 0;
    NoteLook look;
    bool chord = false;  // sounds with the note before it
    bool grace = false;
    bool graceSlash = false;
    bool hidden = false;
    bool accidental = false;  // the accidental is drawn, whatever the key says
    bool tieStart = false;
    bool tieStop = false;
    signed char stem = 0;
    // Beam levels from 1: 'b' begin, 'c' continue, 'e' end, 'f' forward
    // hook, 'k' backward hook; 0 past the last.
    char beams[8] = {};
    // Slur numbers that start and stop here, as bit sets (bit n: number n).
    std::uint32_t slurStarts = 0;
    std::uint32_t slurStops = 0;
    int marks = -1;   // index into the part's marks, -1 for none
    int lyrics = -1;     // the first syllable in the part's lyrics, -1 for none
    int lastLyric = -1;  // the last, whose next the one after it
};

struct Direction {
    enum Kind { Dynamic, CrescendoStart, DiminuendoStart, WedgeStop, Metronome, PedalDown, PedalUp, OttavaStart, OttavaStop };
    Kind kind;
    Ticks onset = 0;
    int seq = 0;
    int staff = 1;
    bool below = false;
    std::string_view text{};  // the dynamic word
    double tempo = 0.0;
    int octaves = 0;
    int number = 1;  // of a wedge or ottava line
};

struct AttributeChange {
    enum Kind { Key, Time, ClefChange };
    Kind kind;
    Ticks onset = 0;
    int seq = 0;
    int staff = 1;
    int fifths = 0;
    int mode = 0;  // 0 none, 1 major, 2 minor
    long long beats = 0;
    long long beatType = 0;
    int symbol = 0;  // 0 none, 1 common, 2 cut
    Clef clef{'G'};
};

struct LyricSyllable {
    int verse;
    Syllable::Kind kind;
    std::string_view text;
    int next = -1;  // the note's next syllable
};

// One part in one measure.
struct PartMeasure {
    // Per quarter note: the part's own, or the measure's where the part's
    // would pass what MusicXML programs expect (16383).
    Ticks divisions = 1;
    std::vector<Note> notes;
    std::vector<Direction> directions;
    // Changes at the start of the measure, before its first note.
    std::vector<AttributeChange> leading;
    // Changes later in the measure, written where they occur.
    std::vector<AttributeChange> changes;
};

struct Measure {
    std::string number;
    bool implicit = false;
    Ticks start = 0;
    Ticks length = 0;
    BarlineStyle rightStyle = BarlineStyle::Regular;
    bool repeatForward = false;   // a repeat begins here
    bool repeatBackward = false;  // a repeat ends here
    bool leftHeavy = false;       // the forward repeat's own bar
    std::vector<PartMeasure> parts;
};

struct Part {
    std::string id;
    std::string name;
    std::string abbreviation;
    std::vector<int> tracks;  // top staff first
    int staves = 1;
    std::vector<NotationMarks> marks;
    std::vector<LyricSyllable> lyrics;
};

struct BibliographicRecord {
    std::string_view key;
    std::string_view value;
};

struct ScoreModel {
    std::vector<Part> parts;
    std::vector<Measure> measures;
    std::vector<BibliographicRecord> records;
    Ticks ticksPerQuarter = 1;
};

// Reads a rhythm-analysed score.
ScoreModel buildScoreModel(const HumdrumScore& score, const MusicXmlOptions& options);

// The parts of a score: its **kern tracks grouped by *partN (each track a
// part of its own without one), parts top-down (rightmost spine first),
// each part's staves top-down.
std::vector<Part> layOutParts(const HumdrumScore& score);

// The exact length in quarter notes of a **kern piece, as a fraction
// (numerator, denominator > 0), as durationFromKern reads it: the first
// digit run (with an "N%M" rational rhythm) and the dots.
struct Fraction {
    long long numerator;
    long long denominator;
};
Fraction rhythmOfPiece(std::string_view piece);

// How a duration of ticks is drawn, given the tuplet ratio of the rhythm it
// comes from (a ratio of 1:1 for plain notes).
NoteLook lookOfDuration(Ticks duration, Ticks ticksPerQuarter, long long actual, long long normal);
// How a **kern piece's rhythm is drawn.
NoteLook lookOfPiece(std::string_view piece);

}  // namespace tonaria::detail

#endif
