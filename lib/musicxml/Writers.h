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

// One <measure> of a part (MeasureWriter.cpp).
void writeMeasure(XmlOutput& out, const ScoreModel& model, std::size_t part, std::size_t measure);

}  // namespace tonaria::detail

#endif
