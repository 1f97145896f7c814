/*
 * Writes one measure of one part as MusicXML. Notes, directions and attribute changes are gathered
 * into one list and sorted into lanes, one per staff and voice, which are then written one after
 * another. A cursor in ticks from the measure's start follows the position a reader would have,
 * and backup and forward elements are written wherever the next item lies elsewhere. Attributes at
 * the start of the measure and those in its middle share writeAttributes. The item list, first
 * voices and change batch live in the caller's scratch object, and their old contents are replaced
 * before use.
 */
#include <algorithm>
#include <vector>

#include "tonaria/musicxml/Writers.h"

namespace tonaria::detail {

namespace {

const char* barStyleName(BarlineStyle style)
{
    switch (style) {
    case BarlineStyle::LightLight:
        return "light-light";
    case BarlineStyle::Heavy:
        return "heavy";
    case BarlineStyle::LightHeavy:
        return "light-heavy";
    case BarlineStyle::HeavyLight:
        return "heavy-light";
    case BarlineStyle::HeavyHeavy:
        return "heavy-heavy";
    case BarlineStyle::None:
        return "none";
    // Regular ends up here, as does any style without a case of its own.
    default:
        return "regular";
    }
}

// Of changes of one kind, the staves they name: one element for all
// staves when every staff has the same, else one per staff.
template <typename Same, typename Write>
void writePerStaff(const std::vector<const AttributeChange*>& changes, int staves, Same&& same, Write&& write)
{
    if (changes.empty()) {
        return;
    }
    // The last change of each staff counts.
    std::vector<const AttributeChange*> byStaff(static_cast<std::size_t>(staves) + 1, nullptr);
    // Slot 0 stays unused so that staff numbers index directly. Staff numbers out of range are
    // clamped to the nearest staff, which needs staves to be at least 1.
    for (const AttributeChange* change : changes) {
        byStaff[static_cast<std::size_t>(std::clamp(change->staff, 1, staves))] = change;
    }
    // Once all is false, the && skips same(), so an empty slot is never dereferenced, not even
    // byStaff[1]. One staff without a change is enough to make it false: a key for staff 2 alone
    // of two must not be written as if it held for both.
    bool all = true;
    for (int s = 1; s <= staves; s++) {
        const AttributeChange* change = byStaff[static_cast<std::size_t>(s)];
        all = all && change != nullptr && same(*change, *byStaff[1]);
    }
    if (all) {
        // Staff 0 tells the callback to leave out the number attribute, which makes the element
        // hold for the whole part.
        write(*byStaff[1], 0);
        return;
    }
    for (int s = 1; s <= staves; s++) {
        if (byStaff[static_cast<std::size_t>(s)] != nullptr) {
            write(*byStaff[static_cast<std::size_t>(s)], s);
        }
    }
}

using Item = MeasureItem;

}  // namespace

void writeAttributes(XmlOutput& out, const std::vector<AttributeChange>& changes, long long divisions, int staves,
                     bool first)
{
    // Zero divisions means they have not changed. With no changes either, no empty attributes
    // element is written.
    if (divisions <= 0 && changes.empty()) {
        return;
    }
    // Sorted by kind because the schema fixes the order of the children: divisions, key, time,
    // staves, clef. Anything that is neither a key nor a time counts as a clef.
    std::vector<const AttributeChange*> keys;
    std::vector<const AttributeChange*> times;
    std::vector<const AttributeChange*> clefs;
    for (const AttributeChange& change : changes) {
        (change.kind == AttributeChange::Key ? keys : change.kind == AttributeChange::Time ? times : clefs)
            .push_back(&change);
    }
    if (divisions <= 0 && keys.empty() && times.empty() && clefs.empty()) {
        return;
    }
    out.indent(2).raw("<attributes>\n");
    if (divisions > 0) {
        out.element(3, "divisions", divisions);
    }
    // Leaves the start tag open, so the caller can add attributes, such as the time symbol, and
    // must write the closing ">" itself.
    auto numbered = [&](std::string_view element, int staff) -> XmlOutput& {
        out.indent(3).raw("<").raw(element);
        if (staff > 0) {
            out.raw(" number=\"").number(staff).raw("\"");
        }
        return out;
    };
    writePerStaff(
        keys, staves,
        [](const AttributeChange& a, const AttributeChange& b) { return a.fifths == b.fifths && a.mode == b.mode; },
        [&](const AttributeChange& key, int staff) {
            numbered("key", staff).raw(">\n");
            out.element(4, "fifths", key.fifths);
            // Mode 0 writes no mode element, 2 is minor and other values are major.
            if (key.mode != 0) {
                out.element(4, "mode", key.mode == 2 ? "minor" : "major");
            }
            out.indent(3).raw("</key>\n");
        });
    writePerStaff(
        times, staves,
        [](const AttributeChange& a, const AttributeChange& b) {
            return a.beats == b.beats && a.beatType == b.beatType && a.symbol == b.symbol;
        },
        [&](const AttributeChange& time, int staff) {
            numbered("time", staff);
            if (time.symbol != 0) {
                out.raw(time.symbol == 1 ? " symbol=\"common\"" : " symbol=\"cut\"");
            }
            out.raw(">\n");
            out.element(4, "beats", time.beats);
            out.element(4, "beat-type", time.beatType);
            out.indent(3).raw("</time>\n");
        });
    if (staves > 1 && first) {
        out.element(3, "staves", staves);
    }
    // Clefs do not go through writePerStaff: even equal clefs are written once per staff, each
    // with its number. The last change of a staff wins here too.
    std::vector<const AttributeChange*> lastClef(static_cast<std::size_t>(staves) + 1, nullptr);
    for (const AttributeChange* clef : clefs) {
        lastClef[static_cast<std::size_t>(std::clamp(clef->staff, 1, staves))] = clef;
    }
    for (int s = 1; s <= staves; s++) {
        const AttributeChange* change = lastClef[static_cast<std::size_t>(s)];
        if (change == nullptr) {
            continue;
        }
        const Clef& clef = change->clef;
        numbered("clef", staves > 1 ? s : 0).raw(">\n");
        // A percussion clef is written without line or octave change, whatever the clef holds.
        if (clef.sign == 'X') {
            out.element(4, "sign", "percussion");
        } else {
            // The array has no terminating zero, so the view must be given its length of 1.
            const char sign[1] = {clef.sign};
            out.element(4, "sign", std::string_view(sign, 1));
            if (clef.line > 0) {
                out.element(4, "line", clef.line);
            }
            if (clef.octave != 0) {
                out.element(4, "clef-octave-change", clef.octave);
            }
        }
        out.indent(3).raw("</clef>\n");
    }
    out.indent(2).raw("</attributes>\n");
}

void writeMeasure(XmlOutput& out, const ScoreModel& model, std::size_t partIndex, std::size_t measureIndex,
                  MeasureScratch& scratch)
{
    const Measure& measure = model.measures[measureIndex];
    const Part& part = model.parts[partIndex];
    const PartMeasure& content = measure.parts[partIndex];
    // The ticks in one division, by which durations are scaled on output: with 480 ticks a quarter
    // and 4 divisions, one division is 120 ticks.
    const PartClock clock{model.ticksPerQuarter / content.divisions};
    const bool first = measureIndex == 0;
    // Divisions are repeated only when they differ from this part's previous measure. Testing
    // first before the lookup keeps the index from wrapping below 0 in measure 0.
    const bool newDivisions = first || model.measures[measureIndex - 1].parts[partIndex].divisions != content.divisions;

    out.indent(1).raw("<measure number=\"").text(measure.number).raw(measure.implicit ? "\" implicit=\"yes\">\n" : "\">\n");
    if (measure.repeatForward) {
        out.indent(2).raw("<barline location=\"left\">\n");
        out.element(3, "bar-style", "heavy-light");
        out.indent(3).raw("<repeat direction=\"forward\"/>\n");
        out.indent(2).raw("</barline>\n");
    }
    writeAttributes(out, content.leading, newDivisions ? content.divisions : 0, part.staves, first);

    std::vector<Item>& items = scratch.items;
    items.clear();
    // The first voice of each staff (0 for none).
    std::vector<int>& firstVoice = scratch.firstVoice;
    firstVoice.assign(static_cast<std::size_t>(part.staves) + 1, 0);
    for (std::size_t n = 0; n < content.notes.size(); n++) {
        const Note& note = content.notes[n];
        const auto staff = static_cast<std::size_t>(std::clamp(note.staff, 1, part.staves));
        // Keeps the lowest voice number on the staff, with 0 standing for none yet: voices 6 and
        // then 5 on staff 2 leave 5.
        firstVoice[staff] = firstVoice[staff] == 0 ? note.voice : std::min(firstVoice[staff], note.voice);
        items.push_back({Item::NoteItem, n, note.seq, note.staff, note.voice});
    }
    // Directions and changes carry no voice, so they join the first voice of their staff and are
    // written between its notes. On a staff without notes they get voice 0, a lane of their own.
    auto voiceOf = [&](int staff) { return firstVoice[static_cast<std::size_t>(std::clamp(staff, 1, part.staves))]; };
    for (std::size_t d = 0; d < content.directions.size(); d++) {
        const Direction& direction = content.directions[d];
        items.push_back({Item::DirectionItem, d, direction.seq, direction.staff, voiceOf(direction.staff)});
    }
    for (std::size_t c = 0; c < content.changes.size(); c++) {
        const AttributeChange& change = content.changes[c];
        items.push_back({Item::ChangeItem, c, change.seq, change.staff, voiceOf(change.staff)});
    }
    // Staff and voice make the lanes and seq orders the items inside one. std::sort is not stable,
    // so items of a lane need different seq values for a fixed order.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.staff != b.staff ? a.staff < b.staff : a.voice != b.voice ? a.voice < b.voice : a.seq < b.seq;
    });

    Ticks cursor = 0;
    Ticks furthest = 0;
    // Writes nothing when the cursor is already there. From 480 to 960 it writes a forward of 480
    // ticks in divisions; from 1920 back to 0, as when a second voice begins, a backup of 1920.
    // Voice 0 leaves out the voice element.
    auto moveTo = [&](Ticks at, int staff, int voice) {
        if (at > cursor) {
            out.indent(2).raw("<forward>\n");
            out.element(3, "duration", clock.divisions(at - cursor));
            if (voice > 0) {
                out.element(3, "voice", voice);
            }
            out.element(3, "staff", staff);
            out.indent(2).raw("</forward>\n");
        } else if (at < cursor) {
            out.indent(2).raw("<backup>\n");
            out.element(3, "duration", clock.divisions(cursor - at));
            out.indent(2).raw("</backup>\n");
        }
        cursor = at;
    };
    std::vector<AttributeChange>& batch = scratch.batch;
    std::size_t laneEnd = 0;
    std::size_t notesInLane = 0;
    for (std::size_t i = 0; i < items.size(); i++) {
        const Item& item = items[i];
        // laneEnd starts at 0, so the first item opens a lane as well. The batching of changes
        // below stops at laneEnd, so i cannot jump past the start of a lane.
        if (i == laneEnd) {
            // A new voice: how many notes it has decides a measure rest.
            notesInLane = 0;
            for (laneEnd = i; laneEnd < items.size() && items[laneEnd].staff == item.staff &&
                              items[laneEnd].voice == item.voice;
                 laneEnd++) {
                notesInLane += items[laneEnd].kind == Item::NoteItem ? 1 : 0;
            }
        }
        switch (item.kind) {
        case Item::NoteItem: {
            const Note& note = content.notes[item.index];
            // The first note of a chord has already moved the cursor to its end. Going back to the
            // onset for the others would write a backup, while a chord note is read as starting
            // with the note before it.
            if (!note.chord) {
                moveTo(note.onset - measure.start, item.staff, item.voice);
            }
            // The rest must be the lane's only note and fill the measure exactly. Directions and
            // changes in the lane are not counted, so they do not prevent it.
            const bool measureRest = note.step == 0 && notesInLane == 1 && note.onset == measure.start &&
                                     note.duration == measure.length && !note.grace;
            writeNote(out, part, note, clock, measureRest);
            // A grace note takes no time in the measure, and a chord's time was counted with its
            // first note.
            if (!note.chord && !note.grace) {
                cursor += note.duration;
            }
            break;
        }
        case Item::DirectionItem: {
            const Direction& direction = content.directions[item.index];
            moveTo(direction.onset - measure.start, item.staff, item.voice);
            writeDirection(out, direction, part.staves);
            break;
        }
        case Item::ChangeItem: {
            // Changes at one point share one <attributes>.
            const AttributeChange& change = content.changes[item.index];
            moveTo(change.onset - measure.start, item.staff, item.voice);
            batch.assign(1, change);
            // Changes must be next to each other in the lane to be joined; a note or direction
            // between them starts a new element. Advancing i here keeps the outer loop from
            // writing them again.
            while (i + 1 < laneEnd && items[i + 1].kind == Item::ChangeItem &&
                   content.changes[items[i + 1].index].onset == change.onset) {
                batch.push_back(content.changes[items[++i].index]);
            }
            // Zero divisions and first = false keep divisions and the staff count out of a change
            // in mid-measure.
            writeAttributes(out, batch, 0, part.staves, false);
            break;
        }
        }
        // The cursor falls back when a new lane starts, so the furthest point is kept apart from
        // it.
        furthest = std::max(furthest, cursor);
    }
    // Every part's measure lasts as long as the measure.
    if (furthest < measure.length) {
        moveTo(measure.length, 1, 0);
    }
    // An ordinary right barline is implied and not written.
    if (measure.repeatBackward || measure.rightStyle != BarlineStyle::Regular) {
        out.indent(2).raw("<barline location=\"right\">\n");
        out.element(3, "bar-style", barStyleName(measure.rightStyle));
        if (measure.repeatBackward) {
            out.indent(3).raw("<repeat direction=\"backward\"/>\n");
        }
        out.indent(2).raw("</barline>\n");
    }
    out.indent(1).raw("</measure>\n");
}

}  // namespace tonaria::detail
