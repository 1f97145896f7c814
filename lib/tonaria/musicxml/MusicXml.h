#ifndef TONARIA_MUSICXML_MUSICXML_H
#define TONARIA_MUSICXML_MUSICXML_H

#include <string>
#include <string_view>

#include "tonaria/performance/OutputSink.h"
#include "tonaria/performance/Performance.h"

namespace tonaria {

class HumdrumScore;

struct MusicXmlOptions {
    // Repeat barlines as <repeat> signs. A performance with its repeats
    // written out turns this off: its measures are played as they stand.
    bool repeats = true;
};

// Plain MusicXML text, or the compressed container (.mxl): a ZIP archive
// with an uncompressed "mimetype", "META-INF/container.xml" naming the
// score, and the score itself, both deflated.
enum class MusicXmlPackage { Plain, Compressed };

// The score as a MusicXML 4.0 partwise document (UTF-8): its parts and
// staves, measures, attributes, notes with their notations, the **dynam
// markings and hairpins, tempo, pedal and ottava marks, and the syllables
// of its **text and **silbe spines. The score must have been read with
// its rhythm analysed in quarter notes (analyzeRhythm("4"), best with
// RhythmPrecision::WithExact, whose exact line lengths place every note of
// a long score exactly). Layout, "!LO" records and user signifiers are not
// written. The sink is flushed at the end.
void writeMusicXml(const HumdrumScore& score, OutputSink& sink, const MusicXmlOptions& options = {},
                   MusicXmlPackage package = MusicXmlPackage::Plain);
std::string musicXmlString(const HumdrumScore& score, const MusicXmlOptions& options = {});

// The score as a request plays it: with the expansion it asks for written
// out as plain measures, else as written, its repeat barlines as signs.
// Only the expansion is made, not the events: the rest of the request
// (tempo, dynamics) has no bearing on a score's notation. An unanalysed
// score is analysed here.
void writeMusicXml(HumdrumScore& score, const PerformanceRequest& request, OutputSink& sink,
                   MusicXmlPackage package = MusicXmlPackage::Plain);

// The same for a performance made already: its score, as expanded.
void writeMusicXml(const Performance& performance, OutputSink& sink,
                   MusicXmlPackage package = MusicXmlPackage::Plain);

// The container of any MusicXML text, stored as fileName in the archive.
void writeMxlContainer(std::string_view musicXml, std::string_view fileName, OutputSink& sink);

}  // namespace tonaria

#endif
