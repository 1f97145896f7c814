/*
 * Writes one score direction as a complete MusicXML direction element: placement, one
 * direction-type chosen by the kind, then the staff and the playback tempo where they apply. It
 * keeps no state between calls, so the start and stop of a wedge or ottava are tied together only
 * by the number the caller puts in both. The caller must already have moved to the direction's
 * onset, since no position is written here.
 */
#include <string_view>

#include "tonaria/musicxml/Writers.h"

namespace tonaria::detail {

namespace {

// The dynamics MusicXML has an element for; the others are written as
// their words.
bool isDynamicsElement(std::string_view word)
{
    static constexpr std::string_view ELEMENTS[] = {
        "p",   "pp",  "ppp", "pppp", "ppppp", "pppppp", "f",  "ff", "fff", "ffff", "fffff",
        "ffffff", "mp", "mf", "sf", "sfp", "sfpp", "fp", "rf", "rfz", "sfz", "sffz", "fz", "n", "pf", "sfzp"};
    for (std::string_view element : ELEMENTS) {
        if (element == word) {
            return true;
        }
    }
    return false;
}

}  // namespace

void writeDirection(XmlOutput& out, const Direction& direction, int staves)
{
    // Pedal marks go below the staff whatever the direction's own flag says.
    const bool below = direction.below || direction.kind == Direction::PedalDown ||
                       direction.kind == Direction::PedalUp;
    out.indent(2).raw(below ? "<direction placement=\"below\">\n" : "<direction placement=\"above\">\n");
    out.indent(3).raw("<direction-type>\n");
    switch (direction.kind) {
    case Direction::Dynamic:
        out.indent(4).raw("<dynamics>");
        // The text becomes a tag name only when it is in the list, so raw() gets nothing but known
        // words. Other text is content and goes through text().
        if (isDynamicsElement(direction.text)) {
            out.raw("<").raw(direction.text).raw("/>");
        } else {
            out.raw("<other-dynamics>").text(direction.text).raw("</other-dynamics>");
        }
        out.raw("</dynamics>\n");
        break;
    case Direction::CrescendoStart:
        out.indent(4).raw("<wedge type=\"crescendo\" number=\"").number(direction.number).raw("\"/>\n");
        break;
    case Direction::DiminuendoStart:
        out.indent(4).raw("<wedge type=\"diminuendo\" number=\"").number(direction.number).raw("\"/>\n");
        break;
    // A stop does not say whether it ends a crescendo or a diminuendo; the number alone finds its
    // start.
    case Direction::WedgeStop:
        out.indent(4).raw("<wedge type=\"stop\" number=\"").number(direction.number).raw("\"/>\n");
        break;
    // The beat unit is fixed to a quarter, so direction.tempo must be in quarter notes a minute.
    case Direction::Metronome:
        out.indent(4).raw("<metronome>\n");
        out.element(5, "beat-unit", "quarter");
        out.indent(5).raw("<per-minute>").decimal(direction.tempo).raw("</per-minute>\n");
        out.indent(4).raw("</metronome>\n");
        break;
    case Direction::PedalDown:
        out.indent(4).raw("<pedal type=\"start\"/>\n");
        break;
    case Direction::PedalUp:
        out.indent(4).raw("<pedal type=\"stop\"/>\n");
        break;
    // Only two octaves either way give size 15; other values give 8. So octaves = 1 writes "down"
    // with 8, and -2 writes "up" with 15.
    case Direction::OttavaStart:
        // Notes an ottava higher are drawn shifted down, and the reverse.
        out.indent(4)
            .raw(direction.octaves > 0 ? "<octave-shift type=\"down\" size=\"" : "<octave-shift type=\"up\" size=\"")
            .number(direction.octaves == 2 || direction.octaves == -2 ? 15 : 8)
            .raw("\" number=\"")
            .number(direction.number)
            .raw("\"/>\n");
        break;
    case Direction::OttavaStop:
        out.indent(4).raw("<octave-shift type=\"stop\" number=\"").number(direction.number).raw("\"/>\n");
        break;
    }
    out.indent(3).raw("</direction-type>\n");
    // In a part of one staff the number would say nothing, so it is left out.
    if (staves > 1) {
        out.element(3, "staff", direction.staff);
    }
    // The metronome mark is what the reader sees; sound is what a player follows. Both take the
    // same number because both count quarters. The schema wants sound after staff.
    if (direction.kind == Direction::Metronome) {
        out.indent(3).raw("<sound tempo=\"").decimal(direction.tempo).raw("\"/>\n");
    }
    out.indent(2).raw("</direction>\n");
}

}  // namespace tonaria::detail
