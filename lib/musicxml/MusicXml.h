#ifndef TONARIA_MUSICXML_MUSICXML_H
#define TONARIA_MUSICXML_MUSICXML_H

#include <string>
#include <string_view>

namespace tonaria {

class HumdrumScore;

// Where a writer puts what it makes: a file, a string, a compressor. The
// writer hands over its text in pieces of some tens of kilobytes.
class MusicXmlSink {
public:
    virtual ~MusicXmlSink() = default;
    virtual void write(std::string_view bytes) = 0;
};

// A sink that keeps everything in a string.
class StringSink : public MusicXmlSink {
public:
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

struct MusicXmlOptions {
    // Repeat barlines as <repeat> signs. A performance with its repeats
    // written out turns this off: its measures are played as they stand.
    bool repeats = true;
};

// The score as a MusicXML 4.0 partwise document (UTF-8): its parts and
// staves, measures, attributes, notes with their notations, the **dynam
// markings and hairpins, tempo, pedal and ottava marks, and the syllables
// of its **text and **silbe spines. The score must have been read with
// its rhythm analysed in quarter notes (analyzeRhythm("4"), best with
// RhythmPrecision::WithExact, whose exact line lengths place every note of
// a long score exactly). Layout, "!LO" records and user signifiers are not
// written.
void writeMusicXml(const HumdrumScore& score, MusicXmlSink& sink, const MusicXmlOptions& options = {});
std::string musicXmlString(const HumdrumScore& score, const MusicXmlOptions& options = {});

// The same document in the compressed container (.mxl): a ZIP archive with
// an uncompressed "mimetype", "META-INF/container.xml" naming the score,
// and the score itself, both deflated.
void writeMxl(const HumdrumScore& score, MusicXmlSink& sink, const MusicXmlOptions& options = {});

// The container of any MusicXML text, stored as fileName in the archive.
void writeMxlContainer(std::string_view musicXml, std::string_view fileName, MusicXmlSink& sink);

}  // namespace tonaria

#endif
