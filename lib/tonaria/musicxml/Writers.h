#ifndef TONARIA_MUSICXML_WRITERS_H
#define TONARIA_MUSICXML_WRITERS_H

#include <vector>

#include "tonaria/musicxml/ScoreModel.h"
#include "tonaria/musicxml/XmlOutput.h"

// The writers of the parts of a document, one job each; ScoreWriter puts
// them together.
namespace tonaria::detail {

// Durations in a measure's divisions.
struct PartClock {
    Ticks ticksPerDivision;
    long long divisions(Ticks ticks) const { return ticks / ticksPerDivision; }
};

// <note> (NoteWriter.cpp). measureRest: the rest fills its measure alone.
void writeNote(XmlOutput& out, const Part& part, const Note& note, const PartClock& clock, bool measureRest);

// <direction> (DirectionWriter.cpp).
void writeDirection(XmlOutput& out, const Direction& direction, int staves);

// <attributes> of changes at one point (MeasureWriter.cpp), with the
// divisions when > 0, and the number of staves in the first measure.
void writeAttributes(XmlOutput& out, const std::vector<AttributeChange>& changes, long long divisions,
                     int staves, bool first);

// One thing of a measure in the order it is written: voice by voice,
// staff by staff, each staff's directions and changes with its first
// voice, in score order within a voice.
struct MeasureItem {
    enum Kind { NoteItem, DirectionItem, ChangeItem } kind;
    std::size_t index;
    int seq;
    int staff;
    int voice;  // 0: a staff without notes, its directions and changes alone
};

// What writing a measure needs for a while, kept from one measure to the
// next so that a measure costs no allocation.
struct MeasureScratch {
    std::vector<MeasureItem> items;
    std::vector<int> firstVoice;
    std::vector<AttributeChange> batch;
};

// One <measure> of a part (MeasureWriter.cpp).
void writeMeasure(XmlOutput& out, const ScoreModel& model, std::size_t part, std::size_t measure,
                  MeasureScratch& scratch);

}  // namespace tonaria::detail

#endif
