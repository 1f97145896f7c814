/*
 * Turns one note of the score model into a MusicXML note element, with its pitch or rest, time
 * values, beams, notations and syllables. writeNote puts out the child elements in the fixed
 * sequence the MusicXML schema asks for, so its steps cannot be reordered freely. The drawn marks
 * and the syllables do not lie in the note itself: it holds indices into lists kept by its part,
 * and writeNotations and writeLyrics follow them. A PartClock turns ticks into the divisions
 * written as the duration.
 */
#include <initializer_list>
#include <string_view>
#include <utility>

#include "tonaria/musicxml/Writers.h"

namespace tonaria::detail {

namespace {

// Slur numbers come as bit masks, bit n for number n, so a mask of 6 stands for slurs 1 and 2. A
// note with no tie, slur or drawn mark gets no notations element at all.
void writeNotations(XmlOutput& out, const Part& part, const Note& note)
{
    // A negative index means the note has no drawn marks.
    const NotationMarks* marks = note.marks >= 0 ? &part.marks[static_cast<std::size_t>(note.marks)] : nullptr;
    if (!note.tieStart && !note.tieStop && note.slurStarts == 0 && note.slurStops == 0 && marks == nullptr) {
        return;
    }
    out.indent(3).raw("<notations>\n");
    if (note.tieStop) {
        out.indent(4).raw("<tied type=\"stop\"/>\n");
    }
    if (note.tieStart) {
        out.indent(4).raw("<tied type=\"start\"/>\n");
    }
    // Slurs that end here first, so that a number can end and begin again.
    for (const auto& [numbers, type] : {std::pair{note.slurStops, "stop"}, std::pair{note.slurStarts, "start"}}) {
        for (int n = 1; n < 32; n++) {
            if ((numbers >> n) & 1u) {
                out.indent(4).raw("<slur type=\"").raw(type).raw("\" number=\"").number(n).raw("\"/>\n");
            }
        }
    }
    if (marks != nullptr) {
        const NotationMarks& m = *marks;
        struct Mark {
            int count;
            std::string_view element;
        };
        // Each element as often as the note carries its mark; a group's
        // element only around marks of the group.
        auto group = [&](std::string_view name, std::initializer_list<Mark> members) {
            int total = 0;
            for (const Mark& mark : members) {
                total += mark.count;
            }
            if (total == 0) {
                return;
            }
            // Without a name there is no enclosing element, so the marks move one level out,
            // directly under notations.
            const int depth = name.empty() ? 4 : 5;
            if (!name.empty()) {
                out.indent(4).raw("<").raw(name).raw(">\n");
            }
            for (const Mark& mark : members) {
                for (int k = 0; k < mark.count; k++) {
                    out.indent(depth).raw(mark.element).raw("\n");
                }
            }
            if (!name.empty()) {
                out.indent(4).raw("</").raw(name).raw(">\n");
            }
        };
        group("articulations", {{m.accent, "<accent/>"},
                                {m.strongAccent, "<strong-accent/>"},
                                {m.staccato, "<staccato/>"},
                                {m.tenuto, "<tenuto/>"},
                                {m.staccatissimo, "<staccatissimo/>"}});
        group("ornaments", {{m.trill, "<trill-mark/>"},
                            {m.turn, "<turn/>"},
                            {m.invertedTurn, "<inverted-turn/>"},
                            {m.mordent, "<mordent/>"},
                            {m.invertedMordent, "<inverted-mordent/>"}});
        group("", {{m.fermata, "<fermata/>"}, {m.arpeggio, "<arpeggiate/>"}});
    }
    out.indent(3).raw("</notations>\n");
}

void writeLyrics(XmlOutput& out, const Part& part, const Note& note)
{
    static constexpr const char* SYLLABIC[] = {"single", "begin", "middle", "end"};
    // The syllables of a note are a chain through the part's list: each names the index of the
    // next, and a negative index ends it.
    for (int k = note.lyrics; k >= 0; k = part.lyrics[static_cast<std::size_t>(k)].next) {
        const LyricSyllable& syllable = part.lyrics[static_cast<std::size_t>(k)];
        out.indent(3).raw("<lyric number=\"").number(syllable.verse).raw("\">\n");
        // The kind is used as an index, so it must lie between 0 and 3 in the order of this table.
        out.element(4, "syllabic", SYLLABIC[syllable.kind]);
        out.element(4, "text", syllable.text);
        out.indent(3).raw("</lyric>\n");
    }
}

}  // namespace

void writeNote(XmlOutput& out, const Part& part, const Note& note, const PartClock& clock, bool measureRest)
{
    // A note without a length sounds as a grace note does, in no time.
    const bool grace = note.grace || note.duration <= 0;
    out.indent(2).raw(note.hidden ? "<note print-object=\"no\">\n" : "<note>\n");
    if (grace) {
        out.indent(3).raw(note.graceSlash ? "<grace slash=\"yes\"/>\n" : "<grace/>\n");
    }
    if (note.chord) {
        out.indent(3).raw("<chord/>\n");
    }
    if (note.step != 0) {
        // On one line: a score has millions of them.
        const char step[1] = {note.step};
        out.indent(3).raw("<pitch><step>").raw(std::string_view(step, 1)).raw("</step>");
        if (note.alter != 0) {
            out.raw("<alter>").number(note.alter).raw("</alter>");
        }
        out.raw("<octave>").number(note.octave).raw("</octave></pitch>\n");
    } else {
        out.indent(3).raw(measureRest ? "<rest measure=\"yes\"/>\n" : "<rest/>\n");
    }
    // A grace note has no duration element in MusicXML, and a note of zero length is treated the
    // same way.
    if (!grace) {
        out.element(3, "duration", clock.divisions(note.duration));
    }
    // The tie elements here concern the sound; writeNotations writes the tied elements that draw
    // the curve.
    if (note.tieStop) {
        out.indent(3).raw("<tie type=\"stop\"/>\n");
    }
    if (note.tieStart) {
        out.indent(3).raw("<tie type=\"start\"/>\n");
    }
    out.element(3, "voice", note.voice);
    if (note.look.type >= 0) {
        out.element(3, "type", NOTE_TYPES[note.look.type]);
        for (int d = 0; d < note.look.dots; d++) {
            out.indent(3).raw("<dot/>\n");
        }
    }
    // The range test keeps the index inside the table: an alteration of -1 gives entry 1, "flat",
    // and 0 gives entry 2, "natural".
    if (note.accidental && note.step != 0 && note.alter >= -2 && note.alter <= 2) {
        static constexpr const char* ACCIDENTALS[] = {"flat-flat", "flat", "natural", "sharp", "double-sharp"};
        out.element(3, "accidental", ACCIDENTALS[note.alter + 2]);
    }
    // Equal numbers mean no tuplet. An eighth-note triplet has 3 actual notes in the time of 2
    // normal ones.
    if (note.look.actual != note.look.normal) {
        out.indent(3).raw("<time-modification><actual-notes>").number(note.look.actual);
        out.raw("</actual-notes><normal-notes>").number(note.look.normal).raw("</normal-notes></time-modification>\n");
    }
    if (note.stem != 0) {
        out.element(3, "stem", note.stem > 0 ? "up" : "down");
    }
    if (part.staves > 1) {
        out.element(3, "staff", note.staff);
    }
    // The first empty level ends the list, so levels must be filled from the lowest up without a
    // gap.
    for (std::size_t level = 0; level < sizeof(note.beams) && note.beams[level] != 0; level++) {
        const char* what = "continue";
        switch (note.beams[level]) {
        case 'b':
            what = "begin";
            break;
        case 'e':
            what = "end";
            break;
        case 'f':
            what = "forward hook";
            break;
        case 'k':
            what = "backward hook";
            break;
        default:
            break;
        }
        out.indent(3).raw("<beam number=\"").number(static_cast<long long>(level) + 1).raw("\">").raw(what).raw(
            "</beam>\n");
    }
    writeNotations(out, part, note);
    writeLyrics(out, part, note);
    out.indent(2).raw("</note>\n");
}

}  // namespace tonaria::detail
