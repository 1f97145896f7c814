/*
 * Turns a score into a MusicXML partwise document and sends it to a sink, either as plain text or
 * packed in a compressed container. The public overloads settle which score is written and whether
 * its repeats are marked, then meet in the one that takes a sink and options. From there
 * writeDocument builds the model, writes the header, and then writes part after part with all
 * measures of each. The model needs a score whose rhythm is analysed, so the overload for a
 * performance request runs that analysis first.
 */
#include <optional>
#include <string>
#include <string_view>

#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/musicxml/MusicXml.h"
#include "tonaria/musicxml/Writers.h"
#include "tonaria/version.h"

namespace tonaria {

namespace detail {

namespace {

// The bibliographic records MusicXML has a place for; the others go to
// <miscellaneous>.
struct KnownRecords {
    // Views of the record values, not copies. An empty view means that no record has filled the
    // field yet.
    std::string_view title;
    std::string_view movementNumber;
    std::string_view movementTitle;
};

// Sets type only when it returns true. On false it keeps whatever an earlier call left there, so
// read it only after a true result.
bool isCreator(std::string_view key, std::string_view& type)
{
    if (key == "COM") {
        type = "composer";
    } else if (key == "LYR") {
        type = "lyricist";
    } else if (key == "ARR") {
        type = "arranger";
    } else {
        return false;
    }
    return true;
}

// The schema fixes the order of the header elements: work, movement number, movement title,
// identification, credits, part list. Within the identification it is creators, rights, encoding,
// miscellaneous. That is why the records are walked once for each group instead of once in all.
void writeHeader(XmlOutput& out, const ScoreModel& model)
{
    out.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
            "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
            "<score-partwise version=\"4.0\">\n");
    KnownRecords known;
    for (const BibliographicRecord& record : model.records) {
        // The first record with a non-empty value wins: with two titles "A" and "B", the work
        // title is "A".
        if (record.key == "OTL" && known.title.empty()) {
            known.title = record.value;
        } else if (record.key == "OMV" && known.movementNumber.empty()) {
            known.movementNumber = record.value;
        } else if (record.key == "OMD" && known.movementTitle.empty()) {
            known.movementTitle = record.value;
        }
    }
    if (!known.title.empty()) {
        out.indent(1).raw("<work>\n");
        out.element(2, "work-title", known.title);
        out.indent(1).raw("</work>\n");
    }
    if (!known.movementNumber.empty()) {
        out.element(1, "movement-number", known.movementNumber);
    }
    if (!known.movementTitle.empty()) {
        out.element(1, "movement-title", known.movementTitle);
    }
    out.indent(1).raw("<identification>\n");
    std::string_view type;
    for (const BibliographicRecord& record : model.records) {
        if (isCreator(record.key, type)) {
            // The type comes from the fixed words of isCreator and can go out raw. The value comes
            // from the score and must be escaped.
            out.indent(2).raw("<creator type=\"").raw(type).raw("\">").text(record.value).raw("</creator>\n");
        }
    }
    for (const BibliographicRecord& record : model.records) {
        if (record.key == "YEC") {
            out.element(2, "rights", record.value);
        }
    }
    out.indent(2).raw("<encoding>\n");
    out.element(3, "software", "tonaria " TONARIA_VERSION_STRING);
    out.indent(2).raw("</encoding>\n");
    bool miscellaneous = false;
    for (const BibliographicRecord& record : model.records) {
        if (record.key.empty() || record.key == "OTL" || record.key == "YEC" || isCreator(record.key, type)) {
            continue;
        }
        // The wrapper is opened by the first record that needs it, so a score without such records
        // gets no empty element.
        if (!miscellaneous) {
            out.indent(2).raw("<miscellaneous>\n");
            miscellaneous = true;
        }
        out.indent(3).raw("<miscellaneous-field name=\"").text(record.key).raw("\">").text(record.value).raw(
            "</miscellaneous-field>\n");
    }
    if (miscellaneous) {
        out.indent(2).raw("</miscellaneous>\n");
    }
    out.indent(1).raw("</identification>\n");
    // The title and composer as a printed page shows them.
    auto credit = [&](std::string_view what, std::string_view words) {
        out.indent(1).raw("<credit page=\"1\">\n");
        out.element(2, "credit-type", what);
        out.element(2, "credit-words", words);
        out.indent(1).raw("</credit>\n");
    };
    if (!known.title.empty()) {
        credit("title", known.title);
    }
    // Only the first composer record becomes a credit, although each of them was written as a
    // creator above.
    for (const BibliographicRecord& record : model.records) {
        if (record.key == "COM") {
            credit("composer", record.value);
            break;
        }
    }
    out.indent(1).raw("<part-list>\n");
    for (const Part& part : model.parts) {
        // The same id is written again on the <part> element in writeDocument. The two must agree,
        // as that is how a reader joins a part to its entry in the list.
        out.indent(2).raw("<score-part id=\"").raw(part.id).raw("\">\n");
        out.element(3, "part-name", part.name);
        if (!part.abbreviation.empty()) {
            out.element(3, "part-abbreviation", part.abbreviation);
        }
        out.indent(2).raw("</score-part>\n");
    }
    out.indent(1).raw("</part-list>\n");
}

}  // namespace

}  // namespace detail

namespace {

void writeDocument(const HumdrumScore& score, OutputSink& sink, const MusicXmlOptions& options)
{
    detail::ScoreModel model = detail::buildScoreModel(score, options);
    // A document has at least one part and one measure, even for a score
    // without **kern spines.
    if (model.parts.empty()) {
        // Each measure holds one PartMeasure for each part, at the part's index, so adding a part
        // means growing the measures too.
        model.parts.emplace_back();
        model.parts.back().id = "P1";
        for (detail::Measure& measure : model.measures) {
            measure.parts.resize(1);
        }
    }
    // This comes after the check for parts, so that the new measure is sized for the part just
    // added. With neither parts nor measures, the result is part P1 with one measure "1".
    if (model.measures.empty()) {
        model.measures.emplace_back();
        model.measures.back().number = "1";
        model.measures.back().parts.resize(model.parts.size());
    }
    detail::XmlOutput out(sink);
    // Shared by every measure of every part, so that its vectors keep their storage.
    detail::MeasureScratch scratch;
    detail::writeHeader(out, model);
    for (std::size_t p = 0; p < model.parts.size(); p++) {
        out.indent(1).raw("<part id=\"").raw(model.parts[p].id).raw("\">\n");
        // Measures are written with depths of their own, and this shifts them inside the part:
        // depth 1 there comes out as depth 2, four spaces. It is set back before the closing tag,
        // which must line up with the opening one.
        out.nest(1);
        for (std::size_t m = 0; m < model.measures.size(); m++) {
            detail::writeMeasure(out, model, p, m, scratch);
        }
        out.nest(0);
        out.indent(1).raw("</part>\n");
    }
    out.raw("</score-partwise>\n");
}

}  // namespace

void writeMusicXml(const HumdrumScore& score, OutputSink& sink, const MusicXmlOptions& options,
                   MusicXmlPackage package)
{
    if (package == MusicXmlPackage::Compressed) {
        // The container is made from the finished text, so the whole document is held in memory
        // first. The plain form goes straight to the sink.
        StringSink text;
        writeDocument(score, text, options);
        // The sink buffers what it is given, so flush before reading the text back.
        text.flush();
        writeMxlContainer(text.text(), "score.musicxml", sink);
    } else {
        writeDocument(score, sink, options);
    }
    sink.flush();
}

std::string musicXmlString(const HumdrumScore& score, const MusicXmlOptions& options)
{
    StringSink sink;
    // This call ends with a flush, so the string is complete when it is taken.
    writeMusicXml(score, sink, options);
    return sink.take();
}

void writeMusicXml(HumdrumScore& score, const PerformanceRequest& request, OutputSink& sink,
                   MusicXmlPackage package)
{
    MusicXmlOptions options;
    if (std::optional<Expansion> expansion = expansionFor(score, request)) {
        // The expansion is a new score with the repeats written out. It needs a rhythm analysis of
        // its own, and its repeat signs are switched off, or a reader would play the repeated
        // passages again.
        HumdrumScore played(expansion->file());
        played.analyzeRhythm("4", 0, RhythmPrecision::WithExact);
        options.repeats = false;
        writeMusicXml(played, sink, options, package);
        return;
    }
    // The caller's score is analysed in place, and only if that has not been done before.
    if (!score.isRhythmAnalyzed()) {
        score.analyzeRhythm("4", 0, RhythmPrecision::WithExact);
    }
    writeMusicXml(score, sink, options, package);
}

void writeMusicXml(const Performance& performance, OutputSink& sink, MusicXmlPackage package)
{
    MusicXmlOptions options;
    // Same rule as above: repeat signs are written only if the performance has not already
    // expanded them.
    options.repeats = !performance.expansion().has_value();
    writeMusicXml(performance.score(), sink, options, package);
}

}  // namespace tonaria
