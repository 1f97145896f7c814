/*
 * Builds the model that the MusicXML writers work from: parts with measures of notes, attribute
 * changes, directions and syllables, placed in whole ticks. ModelBuilder first gives the tracks
 * their roles and finds a tick unit that fits the rhythms, then walks the score once from top to
 * bottom, moving its clock on after each line. Data lines add notes and dynamics to the open
 * measure, interpretations wait until a note or the measure's end places them, and barlines close
 * one measure and open the next, splitting notes that sound across. Divisions are worked out last,
 * when the positions and lengths are final.
 */
#include "tonaria/musicxml/ScoreModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "tonaria/analysis/Dynamics.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/EnumerationDatum.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"
#include "tonaria/humdrum/Subtokens.h"

namespace tonaria::detail {

namespace {

// The finest unit positions are counted in. Beyond it a score's rhythms
// are rounded to it: line durations are kept in single precision, which
// tells finer units apart no more.
constexpr Ticks MAX_TICKS_PER_QUARTER = 1 << 18;
// Voice numbers of a staff: the first staff has 1-4, the second 5-8, ...
// (more when a staff splits into more sub-spines).
constexpr int VOICES_PER_STAFF = 4;
// Slur and wedge numbers MusicXML knows.
constexpr int MAX_NUMBER_LEVEL = 16;

// Tracks left as Other are passed over by the handlers of data and interpretation lines.
enum class Role { Other, Kern, Dynam, Text };

// What a track contributes to the model and where it goes. The part stays -1 while the role is
// Other, and staves count from 1 at the top of the part.
struct TrackRole {
    Role role = Role::Other;
    int part = -1;
    int staff = 1;
    int target = 0;  // Text: the **kern track it belongs to
    int verse = 1;
    bool below = false;  // Dynam: placed below its staff
};

// The step and alteration a base-40 class spells (C 2, D 8, E 14, F 19,
// G 25, A 31, B 37, each within two accidentals); false for the five
// classes between letters.
bool spellClass(int pitchClass, char& step, int& alter)
{
    // Class 9 is one above D's 8, so it gives D with alteration 1. Class 5 lies three away from
    // both C and D and spells nothing, which leaves step and alter untouched.
    constexpr struct {
        char step;
        int base;
    } letters[] = {{'C', 2}, {'D', 8}, {'E', 14}, {'F', 19}, {'G', 25}, {'A', 31}, {'B', 37}};
    for (const auto& letter : letters) {
        if (std::abs(pitchClass - letter.base) <= 2) {
            step = letter.step;
            alter = pitchClass - letter.base;
            return true;
        }
    }
    return false;
}

// The first character that says what a piece is: a note letter or the 'r'
// of a rest, as the note table decides silence.
char firstLetter(std::string_view piece)
{
    // Setting bit 0x20 makes an ASCII letter lower case for the test, while the character is
    // returned in its own case. For "4.GG" the result is 'G'; a piece with only a rhythm gives 0.
    for (char c : piece) {
        char lower = static_cast<char>(c | 0x20);
        if ((lower >= 'a' && lower <= 'g') || lower == 'r') {
            return c;
        }
    }
    return 0;
}

// The marks drawn on a note that a chord shares (not its ties, slurs,
// beams or stem).
constexpr int NotationMarks::*DRAWN_MARKS[] = {
    &NotationMarks::staccato, &NotationMarks::staccatissimo,   &NotationMarks::accent,
    &NotationMarks::strongAccent, &NotationMarks::tenuto,      &NotationMarks::fermata,
    &NotationMarks::arpeggio,  &NotationMarks::trill,          &NotationMarks::mordent,
    &NotationMarks::invertedMordent, &NotationMarks::turn,     &NotationMarks::invertedTurn};

// Lets kernField store a marks entry just for notes that need one; ties, slurs, beams and stem do
// not count here.
bool hasDrawnMarks(const NotationMarks& marks)
{
    for (int NotationMarks::*field : DRAWN_MARKS) {
        if (marks.*field > 0) {
            return true;
        }
    }
    return false;
}

// The marks drawn on one note of a chord that stand for the whole chord:
// a mark on a single piece goes on the chord's first note.
void gatherChordMarks(std::vector<NotationMarks>& pieces, std::size_t first)
{
    // Each kind of mark is judged by itself. When two or more pieces carry it, it belongs to those
    // notes and stays where it is; a single carrier hands it to the first written note. The index
    // first must be within the list.
    for (int NotationMarks::*field : DRAWN_MARKS) {
        std::size_t carriers = 0;
        std::size_t carrier = 0;
        for (std::size_t k = 0; k < pieces.size(); k++) {
            if (pieces[k].*field > 0) {
                carriers++;
                carrier = k;
            }
        }
        if (carriers == 1 && carrier != first) {
            pieces[first].*field = pieces[carrier].*field;
            pieces[carrier].*field = 0;
        }
    }
}

// The length is in quarter notes, dots included; the look is the note type, dots and tuplet ratio
// to draw.
struct PieceRhythm {
    Fraction length;
    NoteLook look;
};

// The rhythms of the last pieces read: a score repeats a few dozen note
// texts throughout, and a lookup costs less than reading one again.
class RhythmCache {
public:
    // The reference holds until a later call overwrites its slot, or until the next piece too long
    // to be a key, so it must be used before looking up another piece.
    const PieceRhythm& of(std::string_view piece)
    {
        // Longer texts do not fit the key buffer and are read anew at each call, with no entry in
        // the table.
        if (piece.size() > KEY_LENGTH) {
            other_ = {rhythmOfPiece(piece), lookOfPiece(piece)};
            return other_;
        }
        std::uint32_t hash = 2166136261u;
        for (char c : piece) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        }
        // The top 12 bits of the hash choose one of 4096 slots. Two texts can share a slot, so the
        // stored text is compared as well, and a mismatch simply replaces the entry.
        Entry& entry = entries_[hash >> (32 - INDEX_BITS)];
        if (!entry.used || std::string_view(entry.text, entry.length) != piece) {
            entry.used = true;
            entry.length = piece.size();
            piece.copy(entry.text, piece.size());
            entry.rhythm = {rhythmOfPiece(piece), lookOfPiece(piece)};
        }
        return entry.rhythm;
    }

private:
    // Sets the size of the text buffer in an entry, so the length test in of() is what keeps the
    // copy within bounds.
    static constexpr std::size_t KEY_LENGTH = 24;
    static constexpr int INDEX_BITS = 12;
    // The text has no terminating zero; its length must be read with it.
    struct Entry {
        bool used = false;
        std::size_t length = 0;
        char text[KEY_LENGTH] = {};
        PieceRhythm rhythm{{0, 1}, {}};
    };
    std::vector<Entry> entries_ = std::vector<Entry>(std::size_t(1) << INDEX_BITS);
    PieceRhythm other_{{0, 1}, {}};
};

// Holds the whole state of one conversion. It refers to the score and options without copying
// them, so both must outlive it, and build() moves the finished model out, so a builder serves for
// one call.
class ModelBuilder {
public:
    ModelBuilder(const HumdrumScore& score, const MusicXmlOptions& options)
        : score_(score), options_(options)
    {
    }
    ScoreModel build();

private:
    void assignRoles();
    void survey();
    void interpretation(const HumdrumLine& line);
    void data(const HumdrumLine& line);
    void kernField(const HumdrumLine& line, int field, int sub);
    void dynamField(const HumdrumLine& line, int field);
    void textField(const HumdrumLine& line, int field);
    void attachLyric(int part, Note& note, LyricSyllable lyric);
    void barline(const HumdrumLine& line);
    bool closeMeasure(bool atEnd, std::optional<int> closingNumber = std::nullopt);
    void openMeasure();
    void setBeams(Note& note, const NotationMarks& marks, int track, int sub);
    Note& addNote(int part, Note note);
    void addPending(int part, AttributeChange change);
    void addPendingDirection(int part, Direction direction);
    void flushPending(int part);
    void setDivisions();
    Ticks lineTicks(int index) const;
    // The reference points into the last measure and goes stale when a barline opens another one,
    // because the vector of measures may move.
    PartMeasure& current(int part) { return model_.measures.back().parts[static_cast<std::size_t>(part)]; }

    const HumdrumScore& score_;
    const MusicXmlOptions& options_;
    // Members are initialised in the order of their declaration, so this must stay below score_,
    // which it reads.
    const bool exact_ = score_.hasExactTimes();
    ScoreModel model_;
    std::vector<TrackRole> roles_;
    // How many voice numbers a staff owns and how many beam slots a track owns. survey() may raise
    // it, so nothing sized or numbered by it may come earlier.
    int stride_ = VOICES_PER_STAFF;
    // The start of the current line, in ticks from the beginning of the score.
    Ticks now_ = 0;
    // A running number given to notes, changes and directions as they are met, so that those at
    // the same onset keep an order.
    int seq_ = 0;
    // The last barline number, and the barlines without one since.
    int lastNumber_ = 0;
    // Starts again at each numbered barline: after number 12, two barlines without one open the
    // measures "12X1" and "12X2".
    int unnumbered_ = 0;

    // What has to be remembered for a part between lines. Slurs are open across all staves of a
    // part, while key and meter are kept by staff.
    struct PartState {
        // These wait so that several markings in a row can be merged before a note or the end of
        // the measure fixes them in place.
        std::vector<AttributeChange> pendingChanges;
        std::vector<Direction> pendingDirections;
        // Numbers of the slurs now open, in the order they were opened.
        std::vector<int> openSlurs;
        std::vector<int> fifths;  // by staff (index 0 unused)
        // 0 while no key designation was met, 1 for major, 2 for minor.
        std::vector<int> mode;
        // 0 until the staff has had a meter.
        std::vector<long long> beats;
        std::vector<long long> beatType;
    };
    std::vector<PartState> state_;
    // By dynam track: an open wedge.
    std::vector<bool> wedgeOpen_;
    // By track and sub-spine: open beam levels (grace notes apart).
    std::vector<int> beamDepth_;
    // Separate depths let a beamed grace group stand inside a beam of ordinary notes without
    // changing how many levels that beam has open.
    std::vector<int> graceBeamDepth_;
    // By track: the first note that begins on the current line, for its
    // syllables (part, note index), -1 for none.
    std::vector<int> lineNote_;
    // By **kern track: syllables waiting for its next note.
    std::vector<std::vector<LyricSyllable>> waitingLyrics_;
    // By **kern track: the last note that began in it (measure, index).
    struct NotePlace {
        // This start value is beyond any measure index, so a track without notes fails the range
        // test in build().
        std::size_t measure = SIZE_MAX;
        std::size_t index = 0;
    };
    std::vector<NotePlace> lastNote_;
    std::vector<int> subs_;  // by track: sub-spines met on the current line
    // Holds a zero-terminated copy of a piece for the pitch conversion, since a view into a token
    // does not end where the piece does.
    std::string scratch_;
    // This list and the two after it belong to a single token. They are members so that their
    // memory is used again from token to token.
    std::vector<NotationMarks> pieceMarks_;
    std::vector<std::string_view> pieces_;
    std::vector<char> written_;
    RhythmCache rhythms_;
};

// Works in a fixed order: **kern tracks take their places from the parts, then text spines attach
// to them, and **dynam spines come last because they copy the place of a **kern track.
void ModelBuilder::assignRoles()
{
    const int tracks = score_.getMaxTracks();
    // Tracks are numbered from 1, so one more entry is made and index 0 stays unused.
    roles_.assign(static_cast<std::size_t>(tracks) + 1, TrackRole{});
    for (std::size_t p = 0; p < model_.parts.size(); p++) {
        const Part& part = model_.parts[p];
        for (std::size_t s = 0; s < part.tracks.size(); s++) {
            TrackRole& role = roles_[static_cast<std::size_t>(part.tracks[s])];
            role.role = Role::Kern;
            role.part = static_cast<int>(p);
            role.staff = static_cast<int>(s) + 1;
        }
    }
    std::vector<int> verses(static_cast<std::size_t>(tracks) + 1, 0);
    // Text belongs to the nearest **kern spine on its left. In "**kern **text **text" the two text
    // spines become verses 1 and 2 of that staff; a text spine with no **kern before it stays
    // Other.
    int lastKern = 0;
    for (int t = 1; t <= tracks; t++) {
        std::string_view name = score_.getTrackExInterp(t);
        TrackRole& role = roles_[static_cast<std::size_t>(t)];
        if (role.role == Role::Kern) {
            lastKern = t;
        } else if ((name == "**text" || name == "**silbe") && lastKern > 0) {
            role.role = Role::Text;
            role.target = lastKern;
            role.part = roles_[static_cast<std::size_t>(lastKern)].part;
            role.verse = ++verses[static_cast<std::size_t>(lastKern)];
        }
    }
    // A **dynam spine writes on the top staff of those it governs, below
    // it, once however many staves it governs.
    bool anyDynam = false;
    for (int t = 1; t <= tracks; t++) {
        anyDynam = anyDynam || std::string_view(score_.getTrackExInterp(t)) == "**dynam";
    }
    if (!anyDynam) {
        return;
    }
    // Only the question of which track governs a staff is put to this map, and the values passed,
    // one per line, are all zero.
    DynamicsMap dynamics(score_, std::vector<double>(static_cast<std::size_t>(score_.getNumLines()), 0.0));
    std::vector<int> governed(static_cast<std::size_t>(tracks) + 1, 0);
    for (int t = 1; t <= tracks; t++) {
        if (roles_[static_cast<std::size_t>(t)].role != Role::Kern) {
            continue;
        }
        int governor = dynamics.governingTrack(t);
        if (governor > 0 && governor <= tracks) {
            int& top = governed[static_cast<std::size_t>(governor)];
            // The highest track number is the rightmost spine and so the upper staff. A spine that
            // governs tracks 1 and 3 writes on the staff of track 3.
            top = std::max(top, t);
        }
    }
    for (int t = 1; t <= tracks; t++) {
        int top = governed[static_cast<std::size_t>(t)];
        if (top == 0 && std::string_view(score_.getTrackExInterp(t)) == "**dynam") {
            // A **dynam spine that governs nothing (the second of two side
            // by side) still writes its markings: on the staff of the
            // nearest **kern spine to its left, else to its right.
            for (int k = t - 1; k >= 1 && top == 0; k--) {
                // The loop ends at the first **kern track it meets, since top is then no longer 0.
                top = roles_[static_cast<std::size_t>(k)].role == Role::Kern ? k : 0;
            }
            for (int k = t + 1; k <= tracks && top == 0; k++) {
                top = roles_[static_cast<std::size_t>(k)].role == Role::Kern ? k : 0;
            }
        }
        // Tracks that are no governor, or have no **kern spine to go to, keep the role they had.
        if (top == 0) {
            continue;
        }
        TrackRole& role = roles_[static_cast<std::size_t>(t)];
        role.role = Role::Dynam;
        role.part = roles_[static_cast<std::size_t>(top)].part;
        role.staff = roles_[static_cast<std::size_t>(top)].staff;
        role.below = true;
    }
}

// The unit of positions and the most sub-spines of a staff, from every
// rhythm of the score.
void ModelBuilder::survey()
{
    // The unit grows to the least common multiple of the denominators met. Eighths (1/2 quarter)
    // make it 2, and triplet eighths (1/3) then ask for a factor of 3, which makes it 6.
    Ticks unit = 1;
    int maxSubs = 1;
    std::vector<int> subs(roles_.size(), 0);
    for (int i = 0; i < score_.getNumLines(); i++) {
        const HumdrumLine& line = score_[i];
        if (!line.isData()) {
            continue;
        }
        // Sub-spines are counted afresh on each line, because spines split and join as the score
        // goes on.
        std::fill(subs.begin(), subs.end(), 0);
        for (int j = 0; j < line.getFieldCount(); j++) {
            if (line.getExInterpNum(j) != KERN_INTERPRETATION) {
                continue;
            }
            const int track = line.getPrimaryTrack(j);
            if (track >= 1 && track < static_cast<int>(subs.size())) {
                // Counted before the test for null tokens, as data() does too, so that both give a
                // sub-spine the same number.
                maxSubs = std::max(maxSubs, ++subs[static_cast<std::size_t>(track)]);
            }
            std::string_view token = line.getTokenView(j);
            // Grace notes take no time, so their rhythms must not make the unit finer.
            if (isNullToken(token) || token.find_first_of("qP") != std::string_view::npos) {
                continue;
            }
            forEachPiece(token, ' ', [&](std::string_view piece) {
                const Fraction f = rhythms_.of(piece).length;
                Ticks wanted = f.denominator / std::gcd(f.denominator, unit);
                // A factor that would take the unit past the limit is left out; kernField then
                // rounds the lengths it was meant for. Dividing the limit avoids an overflow in
                // the test itself.
                if (wanted > 1 && unit <= MAX_TICKS_PER_QUARTER / wanted) {
                    unit *= wanted;
                }
                return true;
            });
        }
    }
    model_.ticksPerQuarter = unit;
    // With at most four sub-spines the stride stays 4; a staff that splits into six raises it to 6
    // for the whole score.
    stride_ = std::max(VOICES_PER_STAFF, maxSubs);
}

// Adds a note to the open measure of a part. The reference returned is good only until that list
// of notes grows again.
Note& ModelBuilder::addNote(int part, Note note)
{
    PartState& state = state_[static_cast<std::size_t>(part)];
    // Waiting changes and directions go in first, so that their sequence numbers and places
    // precede the note's.
    if (!state.pendingChanges.empty() || !state.pendingDirections.empty()) {
        flushPending(part);
    }
    note.seq = seq_++;
    PartMeasure& measure = current(part);
    measure.notes.push_back(note);
    return measure.notes.back();
}

// Moves what is waiting into the open measure. A change at the very start of the measure joins the
// leading ones; a later one is kept with the changes inside it.
void ModelBuilder::flushPending(int part)
{
    PartState& state = state_[static_cast<std::size_t>(part)];
    PartMeasure& measure = current(part);
    const Ticks start = model_.measures.back().start;
    for (AttributeChange& change : state.pendingChanges) {
        // What a change says takes its latest form: a mode that came after
        // the key signature, the symbol after the meter.
        if (change.kind == AttributeChange::Key) {
            change.fifths = state.fifths[static_cast<std::size_t>(change.staff)];
            change.mode = state.mode[static_cast<std::size_t>(change.staff)];
        }
        (change.onset == start ? measure.leading : measure.changes).push_back(change);
    }
    for (Direction& direction : state.pendingDirections) {
        measure.directions.push_back(direction);
    }
    state.pendingChanges.clear();
    state.pendingDirections.clear();
}

// The caller must have set the onset already, since it is compared here. Markings of one kind for
// the same staff and moment become a single change, which keeps, for example, a key signature and
// its key designation from being written twice.
void ModelBuilder::addPending(int part, AttributeChange change)
{
    PartState& state = state_[static_cast<std::size_t>(part)];
    for (AttributeChange& pending : state.pendingChanges) {
        if (pending.kind == change.kind && pending.staff == change.staff && pending.onset == change.onset) {
            // Zero beats mean a time symbol without a meter, so just the symbol is added to the
            // meter already waiting.
            if (change.kind == AttributeChange::Time && change.beats == 0) {
                pending.symbol = change.symbol;
            } else {
                // A meter that follows its symbol must not lose it: a cut sign and then 2/2 end as
                // one change with both.
                const int symbol = pending.symbol;
                pending = change;
                pending.symbol = change.symbol != 0 ? change.symbol : symbol;
                pending.seq = seq_++;
            }
            return;
        }
    }
    if (change.kind == AttributeChange::Time && change.beats == 0) {
        // A time sign on its own names the meter in force.
        change.beats = state.beats[static_cast<std::size_t>(change.staff)];
        change.beatType = state.beatType[static_cast<std::size_t>(change.staff)];
        // With no meter yet on this staff, the cut sign stands for 2/2 and the common one for 4/4.
        if (change.beats == 0) {
            change.beats = change.symbol == 2 ? 2 : 4;
            change.beatType = change.symbol == 2 ? 2 : 4;
        }
    }
    change.onset = now_;
    change.seq = seq_++;
    state.pendingChanges.push_back(change);
}

// Sets the onset and sequence number itself, so callers need not fill them in.
void ModelBuilder::addPendingDirection(int part, Direction direction)
{
    direction.onset = now_;
    direction.seq = seq_++;
    state_[static_cast<std::size_t>(part)].pendingDirections.push_back(direction);
}

// Offers the token of each **kern field to the readers in turn, and the first that accepts it
// decides. Interpretations in other spines are not looked at here.
void ModelBuilder::interpretation(const HumdrumLine& line)
{
    bool tempoSeen = false;
    for (int j = 0; j < line.getFieldCount(); j++) {
        const int track = line.getPrimaryTrack(j);
        if (track < 1 || track >= static_cast<int>(roles_.size())) {
            continue;
        }
        const TrackRole& role = roles_[static_cast<std::size_t>(track)];
        if (role.role != Role::Kern) {
            continue;
        }
        const int p = role.part;
        const int staff = role.staff;
        PartState& state = state_[static_cast<std::size_t>(p)];
        std::string_view token = line.getTokenView(j);
        // Key is the starting kind, so the two key branches leave it alone and the others must set
        // their own.
        AttributeChange change{AttributeChange::Key};
        change.staff = staff;
        change.onset = now_;
        long long top = 0;
        long long bottom = 0;
        if (std::optional<Clef> clef = readClef(token)) {
            change.kind = AttributeChange::ClefChange;
            change.clef = *clef;
            addPending(p, change);
        } else if (std::optional<int> fifths = keySignatureFifths(token)) {
            // The signature goes into the part's state and not into the change; flushPending
            // fetches it from there, together with the mode.
            state.fifths[static_cast<std::size_t>(staff)] = *fifths;
            addPending(p, change);
        } else if (std::optional<KeyDesignation> key = readKeyDesignation(token)) {
            state.mode[static_cast<std::size_t>(staff)] = key->minor ? 2 : 1;
            addPending(p, change);
        } else if (readMeterMarking(line.getToken(j), MeterText::Strict, top, bottom)) {
            // Remembered so that a later time symbol on its own can repeat the meter in force.
            state.beats[static_cast<std::size_t>(staff)] = top;
            state.beatType[static_cast<std::size_t>(staff)] = bottom;
            change.kind = AttributeChange::Time;
            change.beats = top;
            change.beatType = bottom;
            addPending(p, change);
        } else if (std::optional<MeterSymbol> symbol = readMeterSymbol(token)) {
            change.kind = AttributeChange::Time;
            change.symbol = *symbol == MeterSymbol::Common ? 1 : 2;
            addPending(p, change);
        } else if (std::optional<double> tempo = readTempoMarking(token)) {
            // One metronome mark for the line, above the top staff.
            if (!tempoSeen && std::isfinite(*tempo) && *tempo > 0.0) {
                // The mark goes to part 0, the topmost, whichever spine the tempo was read from.
                Direction direction{Direction::Metronome};
                direction.tempo = *tempo;
                addPendingDirection(0, direction);
            }
            // The first tempo token settles the line: even if its value is not finite and
            // positive, those after it are passed over.
            tempoSeen = true;
        } else if (const PedalMarking pedal = pedalMarkingOf(token); pedal != PedalMarking::None) {
            Direction direction{pedal == PedalMarking::Down ? Direction::PedalDown : Direction::PedalUp};
            direction.staff = staff;
            direction.below = true;
            addPendingDirection(p, direction);
        } else if (std::optional<OttavaMarking> ottava = readOttava(token)) {
            // An ottava marking of zero octaves is the one that ends the line.
            Direction direction{ottava->octaves == 0 ? Direction::OttavaStop : Direction::OttavaStart};
            direction.staff = staff;
            direction.octaves = ottava->octaves;
            direction.number = 1;
            addPendingDirection(p, direction);
        }
    }
}

void ModelBuilder::setBeams(Note& note, const NotationMarks& marks, int track, int sub)
{
    // Each sub-spine of a track has a beam state of its own: with a stride of 4, track 2 and
    // sub-spine 1 use slot 9. The cap keeps the index within the track's slots.
    const std::size_t slot = static_cast<std::size_t>(track) * static_cast<std::size_t>(stride_) +
                             static_cast<std::size_t>(std::min(sub, stride_ - 1));
    int& depth = note.grace ? graceBeamDepth_[slot] : beamDepth_[slot];
    constexpr int levels = static_cast<int>(sizeof(note.beams));
    // Quarter notes and longer take no beam and end any left open (a beam
    // the score never closes).
    if (note.look.type >= 0 && note.look.type <= WHOLE_TYPE + 2) {
        depth = 0;
        return;
    }
    // Levels are numbered from 1 and those beyond the array are dropped, so deep beams cannot
    // write past it.
    auto put = [&](int level, char what) {
        if (level >= 1 && level <= levels) {
            note.beams[level - 1] = what;
        }
    };
    if (marks.beamEnds > 0) {
        // More ends than open levels close what there is. With two levels open and one end, level
        // 1 continues, level 2 ends, and one level stays open.
        const int ends = std::min(marks.beamEnds, depth);
        for (int level = 1; level <= depth; level++) {
            put(level, level > depth - ends ? 'e' : 'c');
        }
        depth -= ends;
    } else if (marks.beamStarts == 0) {
        // A note without beam marks inside a beam continues all its open levels.
        for (int level = 1; level <= depth; level++) {
            put(level, 'c');
        }
    }
    if (marks.beamStarts > 0) {
        for (int level = 1; level <= depth; level++) {
            // Levels that the ends above have already marked are left as they are.
            if (note.beams[level - 1] == 0) {
                put(level, 'c');
            }
        }
        for (int k = 0; k < marks.beamStarts; k++) {
            put(++depth, 'b');
        }
        // The next note reads its beam array up to this depth, so the depth must not exceed the
        // array's size.
        depth = std::min(depth, levels);
    }
    int hook = depth;
    for (int k = 0; k < marks.hookForward; k++) {
        put(++hook, 'f');
    }
    for (int k = 0; k < marks.hookBackward; k++) {
        put(++hook, 'k');
    }
}

// Reads one token, which may be a chord of several pieces, and adds a note for each piece that is
// written. What the chord shares is collected first, then the pieces become notes in their order,
// the first as the chord's head.
void ModelBuilder::kernField(const HumdrumLine& line, int field, int sub)
{
    const int track = line.getPrimaryTrack(field);
    const TrackRole& role = roles_[static_cast<std::size_t>(track)];
    const int p = role.part;
    Part& part = model_.parts[static_cast<std::size_t>(p)];
    PartState& state = state_[static_cast<std::size_t>(p)];
    std::string_view token = line.getTokenView(field);
    // One piece with a grace signifier makes the whole token a grace chord.
    const bool grace = token.find_first_of("qP") != std::string_view::npos;

    pieces_.clear();
    pieceMarks_.clear();
    forEachPiece(token, ' ', [&](std::string_view piece) {
        pieces_.push_back(piece);
        pieceMarks_.push_back(readNotationMarks(piece));
        return true;
    });
    // The chord's beams and stem, wherever in it they are written.
    NotationMarks chordMarks;
    // The largest count is taken and not the sum: a chord that repeats its beam signs on each note
    // still opens a beam once.
    for (const NotationMarks& m : pieceMarks_) {
        chordMarks.beamStarts = std::max(chordMarks.beamStarts, m.beamStarts);
        chordMarks.beamEnds = std::max(chordMarks.beamEnds, m.beamEnds);
        chordMarks.hookForward = std::max(chordMarks.hookForward, m.hookForward);
        chordMarks.hookBackward = std::max(chordMarks.hookBackward, m.hookBackward);
        // If the pieces disagree about the stem, the last one that gives a direction wins.
        chordMarks.stem = m.stem != 0 ? m.stem : chordMarks.stem;
    }
    // Which pieces are written: notes, rests, and a lone piece without a
    // pitch (a rhythm only), which holds its time as a rest.
    std::size_t first = pieces_.size();
    std::vector<char>& written = written_;
    written.assign(pieces_.size(), 0);
    for (std::size_t k = 0; k < pieces_.size(); k++) {
        const bool letter = firstLetter(pieces_[k]) != 0;
        // A token of just "4" becomes a quarter rest, while a piece without a letter inside a
        // chord is dropped, since the other notes already hold the time.
        written[k] = letter || (pieces_.size() == 1 && rhythms_.of(pieces_[k]).length.numerator > 0);
        if (written[k] && first == pieces_.size()) {
            first = k;
        }
    }
    if (first == pieces_.size()) {
        return;
    }
    // Must run once the first written piece is known and before the loop below stores the marks.
    gatherChordMarks(pieceMarks_, first);

    bool chord = false;
    const Ticks unit = model_.ticksPerQuarter;
    for (std::size_t k = 0; k < pieces_.size(); k++) {
        if (!written[k]) {
            continue;
        }
        std::string_view piece = pieces_[k];
        const NotationMarks& marks = pieceMarks_[k];
        Note note;
        note.onset = now_;
        note.staff = role.staff;
        // With a stride of 4, the first sub-spine of staff 2 gets voice 5 and the second voice 6.
        // The voice numbers of different staves do not overlap.
        note.voice = (role.staff - 1) * stride_ + std::min(sub, stride_ - 1) + 1;
        note.chord = chord;
        note.grace = grace;
        note.graceSlash = marks.graceSlash;
        note.hidden = marks.hidden;
        note.accidental = marks.accidentalShown;
        const PieceRhythm& rhythm = rhythms_.of(piece);
        note.look = rhythm.look;
        if (!grace) {
            // With 12 ticks to the quarter, a dotted eighth of 3/4 gives 3 * (12 / 4) = 9 ticks.
            const Fraction f = rhythm.length;
            // Exact unless the score's rhythms are finer than the unit.
            note.duration = f.denominator != 0 && unit % f.denominator == 0
                                ? f.numerator * (unit / f.denominator)
                                : std::llround(static_cast<double>(f.numerator) * static_cast<double>(unit) /
                                               static_cast<double>(f.denominator));
        }
        const char letter = firstLetter(piece);
        const bool rest = letter == 0 || letter == 'r' || letter == 'R';
        if (!rest) {
            scratch_.assign(piece);
            const int base40 = MusicConvert::base40FromKern(scratch_.c_str());
            if (base40 >= 0 && base40 != ENUM_NONE) {
                // The base-40 number counts 40 to an octave: 162 is octave 4 and class 2, which
                // spells C.
                note.octave = base40 / 40;
                if (!spellClass(base40 % 40, note.step, note.alter)) {
                    // A class between two letters falls back to the letter as written, without an
                    // alteration; clearing bit 0x20 makes it a capital.
                    note.step = static_cast<char>(letter & ~0x20);
                    note.alter = 0;
                }
            } else {
                // A letter whose pitch cannot be converted still gives a note, placed in octave 4,
                // so that its time and voice are kept.
                note.step = static_cast<char>(letter & ~0x20);
                note.octave = 4;
            }
            // A tie both ends and begins where the note table ends it: a
            // token marked "[" and "]" at once is the end of one.
            const bool stops = marks.tieEnd || marks.tieContinue;
            note.tieStop = stops;
            note.tieStart = marks.tieContinue || (marks.tieStart && !marks.tieEnd);
        }
        for (int s = 0; s < marks.slurStarts; s++) {
            // The lowest free number is taken: with 1 and 3 open, a new slur gets 2. When 1 to 15
            // are all in use the search stops at 16, even if that is open too.
            int number = 1;
            while (number < MAX_NUMBER_LEVEL &&
                   std::find(state.openSlurs.begin(), state.openSlurs.end(), number) != state.openSlurs.end()) {
                number++;
            }
            state.openSlurs.push_back(number);
            note.slurStarts |= 1u << number;
        }
        for (int s = 0; s < marks.slurEnds; s++) {
            int number = 1;
            // An end with no slur open is written with number 1 and leaves the list as it is.
            if (!state.openSlurs.empty()) {
                number = state.openSlurs.back();
                state.openSlurs.pop_back();
            }
            note.slurStops |= 1u << number;
        }
        // Stem and beams are set on the head alone. Calling setBeams again for the other notes
        // would count the chord's beam signs more than once.
        if (!chord) {
            note.stem = static_cast<signed char>(chordMarks.stem);
            setBeams(note, chordMarks, track, sub);
        }
        if (hasDrawnMarks(marks)) {
            // The index is taken before the entry is added, so it names the new entry.
            note.marks = static_cast<int>(part.marks.size());
            part.marks.push_back(marks);
        }
        addNote(p, note);
        // Syllables go on the first note that begins here, or on a rest
        // when no note does.
        int& sung = lineNote_[static_cast<std::size_t>(track)];
        // Read after addNote, when the new note is the last of the measure.
        const int index = static_cast<int>(current(p).notes.size()) - 1;
        if (!chord && (sung < 0 || (!rest && current(p).notes[static_cast<std::size_t>(sung)].step == 0))) {
            sung = index;
        }
        if (!chord) {
            // Kept for syllables that are still waiting when the score ends; rests are recorded as
            // well.
            lastNote_[static_cast<std::size_t>(track)] = {model_.measures.size() - 1, static_cast<std::size_t>(index)};
        }
        std::vector<LyricSyllable>& waiting = waitingLyrics_[static_cast<std::size_t>(track)];
        // Syllables from lines where nothing began in this spine go to the head of the next token,
        // whether it is a note or a rest.
        if (!chord && !waiting.empty()) {
            for (const LyricSyllable& lyric : waiting) {
                attachLyric(p, current(p).notes[static_cast<std::size_t>(index)], lyric);
            }
            waiting.clear();
        }
        chord = true;
    }
}

// Writes straight into the open measure, with no waiting list, because data() calls it before the
// notes of the same line.
void ModelBuilder::dynamField(const HumdrumLine& line, int field)
{
    const int track = line.getPrimaryTrack(field);
    const TrackRole& role = roles_[static_cast<std::size_t>(track)];
    for (const DynamicWord& word : readDynamicWords(line.getTokenView(field))) {
        if (word.hidden) {
            continue;
        }
        Direction direction{Direction::Dynamic};
        direction.staff = role.staff;
        direction.below = role.below;
        direction.onset = now_;
        // Looked up again for each word, as an earlier word in the same token may have opened or
        // closed the wedge.
        const bool open = wedgeOpen_[static_cast<std::size_t>(track)];
        switch (word.mark.kind) {
        case DynamicMark::OPEN_CRESCENDO:
        case DynamicMark::OPEN_DIMINUENDO:
            if (open) {
                // One track has at most one wedge open, so a new one first stops the old. The stop
                // takes the lower sequence number and thus comes before the start at the same
                // onset.
                Direction stop = direction;
                stop.kind = Direction::WedgeStop;
                stop.seq = seq_++;
                current(role.part).directions.push_back(stop);
            }
            direction.kind = word.mark.kind == DynamicMark::OPEN_CRESCENDO ? Direction::CrescendoStart
                                                                           : Direction::DiminuendoStart;
            wedgeOpen_[static_cast<std::size_t>(track)] = true;
            break;
        case DynamicMark::CLOSE_CRESCENDO:
        case DynamicMark::CLOSE_DIMINUENDO:
            // A closing sign with no wedge open is dropped, as there would be no start for it to
            // match.
            if (!open) {
                continue;
            }
            direction.kind = Direction::WedgeStop;
            wedgeOpen_[static_cast<std::size_t>(track)] = false;
            break;
        default:
            direction.text = word.text;
            break;
        }
        direction.seq = seq_++;
        current(role.part).directions.push_back(direction);
    }
}

// Relies on data() having read the **kern fields of the line, since they set the note that the
// syllable is looked up by.
void ModelBuilder::textField(const HumdrumLine& line, int field)
{
    const int track = line.getPrimaryTrack(field);
    const TrackRole& role = roles_[static_cast<std::size_t>(track)];
    Syllable syllable = readSyllable(line.getTokenView(field));
    LyricSyllable lyric{role.verse, syllable.kind, syllable.text};
    const int index = lineNote_[static_cast<std::size_t>(role.target)];
    if (index < 0) {
        // No note begins here (a slip of alignment): the syllable goes on
        // the next note of its spine.
        waitingLyrics_[static_cast<std::size_t>(role.target)].push_back(lyric);
        return;
    }
    attachLyric(role.part, current(role.part).notes[static_cast<std::size_t>(index)], lyric);
}

// Adds the syllable to the part's list and ties it into the note's chain by index; pointers would
// go stale as the list grows. A note with two verses may start at 5, with entry 5 naming 6 as next
// and lastLyric set to 6.
void ModelBuilder::attachLyric(int p, Note& note, LyricSyllable lyric)
{
    std::vector<LyricSyllable>& lyrics = model_.parts[static_cast<std::size_t>(p)].lyrics;
    const int index = static_cast<int>(lyrics.size());
    lyrics.push_back(lyric);
    if (note.lyrics < 0) {
        note.lyrics = index;
    } else {
        lyrics[static_cast<std::size_t>(note.lastLyric)].next = index;
    }
    note.lastLyric = index;
}

void ModelBuilder::data(const HumdrumLine& line)
{
    // A note from an earlier line must not take the syllables of this one.
    std::fill(lineNote_.begin(), lineNote_.end(), -1);
    std::vector<int>& subs = subs_;
    std::fill(subs.begin(), subs.end(), 0);
    const int fields = line.getFieldCount();
    // Dynamics first, so that a marking stands before the notes it marks;
    // syllables last, once the notes they go on are known.
    for (int j = 0; j < fields; j++) {
        const int track = line.getPrimaryTrack(j);
        if (track >= 1 && track < static_cast<int>(roles_.size()) && !isNullToken(line.getTokenView(j)) &&
            roles_[static_cast<std::size_t>(track)].role == Role::Dynam) {
            dynamField(line, j);
        }
    }
    for (int j = 0; j < fields; j++) {
        const int track = line.getPrimaryTrack(j);
        if (track < 1 || track >= static_cast<int>(roles_.size()) ||
            roles_[static_cast<std::size_t>(track)].role != Role::Kern) {
            continue;
        }
        // Counted for null tokens too, so that a sub-spine keeps its voice number while the one
        // beside it holds a note.
        const int sub = subs[static_cast<std::size_t>(track)]++;
        if (!isNullToken(line.getTokenView(j))) {
            kernField(line, j, sub);
        }
    }
    for (int j = 0; j < fields; j++) {
        const int track = line.getPrimaryTrack(j);
        if (track < 1 || track >= static_cast<int>(roles_.size()) || isNullToken(line.getTokenView(j))) {
            continue;
        }
        if (roles_[static_cast<std::size_t>(track)].role == Role::Text) {
            textField(line, j);
        }
    }
}

// Starts a measure at the current position with an entry for each part. It may move the vector of
// measures, so references to earlier ones must not be used afterwards.
void ModelBuilder::openMeasure()
{
    Measure measure;
    measure.start = now_;
    measure.parts.resize(model_.parts.size());
    model_.measures.push_back(std::move(measure));
    // Beams end at the barline.
    std::fill(beamDepth_.begin(), beamDepth_.end(), 0);
    std::fill(graceBeamDepth_.begin(), graceBeamDepth_.end(), 0);
}

// Ends the current measure at the current position, at a barline with
// the given number: notes that sound on past its end go on, tied, in the
// next one. A measure of nothing is dropped; true when it began a repeat,
// which the next one then begins.
bool ModelBuilder::closeMeasure(bool atEnd, std::optional<int> closingNumber)
{
    // Valid until the measure is dropped or the next one opened below; from there on it must not
    // be touched.
    Measure& measure = model_.measures.back();
    measure.length = now_ - measure.start;
    const Ticks end = now_;
    // By part: notes, and remainders of notes, that the next measure will begin with.
    std::vector<std::vector<Note>> carried(model_.parts.size());
    for (std::size_t p = 0; p < model_.parts.size(); p++) {
        PartState& state = state_[p];
        // Changes inside the measure stay in it; those at its end wait.
        std::vector<AttributeChange> waiting;
        std::vector<Direction> waitingDirections;
        for (const AttributeChange& change : state.pendingChanges) {
            // A change written just before the barline has the onset of the next measure, where it
            // will count as a leading one. At the end of the score no measure follows, so all that
            // waits is placed in this one.
            if (change.onset >= end && !atEnd) {
                waiting.push_back(change);
            } else {
                (change.onset == measure.start ? measure.parts[p].leading : measure.parts[p].changes)
                    .push_back(change);
            }
        }
        for (const Direction& direction : state.pendingDirections) {
            (direction.onset < end || atEnd ? measure.parts[p].directions : waitingDirections).push_back(direction);
        }
        state.pendingChanges = std::move(waiting);
        state.pendingDirections = std::move(waitingDirections);
        // The last measure has no successor, so its notes keep their full length.
        if (atEnd) {
            continue;
        }
        // splitHead is the head of the chord last split and head that of the chord being read;
        // together they tell whether the carried chord already has a first note.
        std::size_t splitHead = SIZE_MAX;
        std::size_t head = 0;
        std::vector<Note>& notes = measure.parts[p].notes;
        // A note carried into a measure of no length (between two barlines
        // of one moment) goes on whole into the next.
        auto startsAtEnd = [&](const Note& note) { return note.duration > 0 && note.onset >= end; };
        for (const Note& note : notes) {
            if (startsAtEnd(note)) {
                carried[p].push_back(note);
            }
        }
        notes.erase(std::remove_if(notes.begin(), notes.end(), startsAtEnd), notes.end());
        for (std::size_t n = 0; n < notes.size(); n++) {
            Note& note = notes[n];
            if (!note.chord) {
                head = n;
            }
            // Notes of no length, grace notes among them, stay where they are, as do notes that
            // end at or before the barline.
            if (note.duration <= 0 || note.onset + note.duration <= end) {
                continue;
            }
            // Here rest is the remainder of the note and not a silence. The copy must be made
            // before the note is shortened.
            Note rest = note;
            rest.onset = end;
            // A note at tick 12 lasting 8, cut at 16, keeps 4 ticks and leaves 4 for the next
            // measure.
            rest.duration = note.onset + note.duration - end;
            // If the head of a chord ends in time but another of its notes sounds on, the first
            // note carried becomes the new head, and those after it join it.
            rest.chord = note.chord && splitHead == head;
            // Marks, syllables, slurs and beams belong to the start of the note and must not
            // appear a second time on its remainder.
            rest.marks = -1;
            rest.lyrics = -1;
            rest.lastLyric = -1;
            rest.slurStarts = 0;
            rest.slurStops = 0;
            std::fill(std::begin(rest.beams), std::end(rest.beams), 0);
            rest.seq = seq_++;
            // A silence is split as well, but two rests are not tied.
            const bool pitched = note.step != 0;
            rest.tieStop = pitched;
            // A tie to a following note now leaves from the remainder; the shortened note is tied
            // to the remainder in its place.
            rest.tieStart = note.tieStart;
            note.tieStart = pitched;
            note.duration = end - note.onset;
            // Both halves need new note values, and the tuplet ratio is passed on so that a
            // triplet note stays one on either side of the barline.
            note.look = lookOfDuration(note.duration, model_.ticksPerQuarter, note.look.actual, note.look.normal);
            rest.look = lookOfDuration(rest.duration, model_.ticksPerQuarter, rest.look.actual, rest.look.normal);
            carried[p].push_back(rest);
            splitHead = head;
        }
    }
    // Length alone does not decide: a measure of no duration that holds a grace note or a
    // direction is kept.
    bool empty = measure.length == 0;
    for (const PartMeasure& part : measure.parts) {
        empty = empty && part.notes.empty() && part.directions.empty() && part.changes.empty() &&
                part.leading.empty();
    }
    if (model_.measures.size() == 1 && measure.number.empty()) {
        // Before the first barline: the pickup, numbered one less than it.
        if (closingNumber && *closingNumber - 1 > 0) {
            measure.number = std::to_string(*closingNumber - 1);
        } else {
            measure.number = "0";
            measure.implicit = true;
        }
    }
    // Must be read before the measure is removed.
    const bool forward = empty && measure.repeatForward;
    if (empty) {
        model_.measures.pop_back();
    }
    if (atEnd) {
        return forward;
    }
    openMeasure();
    for (std::size_t p = 0; p < carried.size(); p++) {
        for (Note& note : carried[p]) {
            // Added directly and not through addNote, which would also flush the waiting changes
            // and give new sequence numbers.
            model_.measures.back().parts[p].notes.push_back(note);
        }
    }
    return forward;
}

void ModelBuilder::barline(const HumdrumLine& line)
{
    // The first **kern field speaks for the line; the first field of all is used if there is none.
    std::string_view token = line.getTokenView(0);
    for (int j = 0; j < line.getFieldCount(); j++) {
        if (line.getExInterpNum(j) == KERN_INTERPRETATION) {
            token = line.getTokenView(j);
            break;
        }
    }
    const RepeatSign sign = repeatSignOf(token);
    Measure& measure = model_.measures.back();
    // Style and repeat end belong to the measure on the left, so they are set before closeMeasure
    // puts a new one in its place.
    measure.rightStyle = barlineStyleOf(token);
    if (options_.repeats) {
        measure.repeatBackward = sign.endsRepeat;
        if (sign.endsRepeat) {
            measure.rightStyle = BarlineStyle::LightHeavy;
        }
    } else if (sign.endsRepeat || sign.startsRepeat) {
        // With repeats turned off, a repeat sign must leave no trace, so the barline is drawn as
        // an ordinary one.
        measure.rightStyle = BarlineStyle::Regular;
    }
    const std::optional<int> number = barlineNumber(token);
    const bool forward = closeMeasure(false, number);
    Measure& next = model_.measures.back();
    // The start of a repeat is handed on from an empty measure that was dropped, else it would be
    // lost between two adjacent barlines.
    next.repeatForward = forward || (options_.repeats && sign.startsRepeat);
    if (number) {
        next.number = std::to_string(*number);
        lastNumber_ = *number;
        unnumbered_ = 0;
    } else {
        // A barline without a number (a repeat inside a measure, say)
        // starts a measure that the numbering does not count.
        next.number = std::to_string(lastNumber_) + "X" + std::to_string(++unnumbered_);
        next.implicit = true;
    }
}

Ticks ModelBuilder::lineTicks(int index) const
{
    // The exact duration where the analysis kept it, else the single
    // precision one, which is exact enough for the unit.
    const Ticks unit = model_.ticksPerQuarter;
    if (exact_) {
        const Rational& duration = score_.getExactDuration(index);
        // A third of a quarter at 12 ticks gives 1 * (12 / 3) = 4. A duration that the unit cannot
        // divide falls through to the rounded value.
        if (unit % duration.denominator() == 0) {
            return duration.numerator() * (unit / duration.denominator());
        }
    }
    return std::llround(score_.getDuration(index) * static_cast<double>(unit));
}

void ModelBuilder::setDivisions()
{
    // The fewest divisions that count every position and length of a part
    // in whole numbers; measure by measure where the part's would be more
    // than notation programs take.
    constexpr Ticks MAX_DIVISIONS = 16383;
    const Ticks unit = model_.ticksPerQuarter;
    // The largest unit of ticks that counts everything in a measure, from
    // bound down (bound itself when it does).
    auto commonTicks = [&](const Measure& measure, std::size_t p, Ticks bound) {
        const PartMeasure& part = measure.parts[p];
        // With a unit of 12, if all positions and lengths are multiples of 3, the common step is 3
        // and the part needs 12 / 3 = 4 divisions.
        Ticks g = std::gcd(bound, measure.length);
        for (const Note& note : part.notes) {
            // Nothing can go below 1, so the remaining notes need not be read.
            if (g == 1) {
                return g;
            }
            // Positions count from the start of the measure. Leading changes are left out of these
            // loops because their offset is 0.
            g = std::gcd(g, std::gcd(note.duration, note.onset - measure.start));
        }
        for (const Direction& direction : part.directions) {
            g = std::gcd(g, direction.onset - measure.start);
        }
        for (const AttributeChange& change : part.changes) {
            g = std::gcd(g, change.onset - measure.start);
        }
        return std::max<Ticks>(g, 1);
    };
    for (std::size_t p = 0; p < model_.parts.size(); p++) {
        // Starting from the unit guarantees that the result divides it, so the divisions come out
        // whole.
        Ticks whole = unit;
        for (const Measure& measure : model_.measures) {
            // The result so far is the bound for the next measure, which makes it common to all
            // measures read.
            whole = commonTicks(measure, p, whole);
            if (whole == 1) {
                break;
            }
        }
        const Ticks partDivisions = unit / whole;
        for (Measure& measure : model_.measures) {
            // Either all measures share the part's divisions, or each is worked out afresh from
            // the full unit.
            measure.parts[p].divisions =
                partDivisions <= MAX_DIVISIONS ? partDivisions : unit / commonTicks(measure, p, unit);
        }
    }
}

ScoreModel ModelBuilder::build()
{
    // The order of these three calls matters: the roles are read from the parts, and survey()
    // sizes its counters by the roles and sets the stride that the beam slots below are sized by.
    model_.parts = layOutParts(score_);
    assignRoles();
    survey();
    const std::size_t tracks = roles_.size();
    wedgeOpen_.assign(tracks, false);
    beamDepth_.assign(tracks * static_cast<std::size_t>(stride_), 0);
    graceBeamDepth_.assign(tracks * static_cast<std::size_t>(stride_), 0);
    lineNote_.assign(tracks, -1);
    subs_.assign(tracks, 0);
    waitingLyrics_.resize(tracks);
    lastNote_.resize(tracks);
    state_.resize(model_.parts.size());
    for (std::size_t p = 0; p < model_.parts.size(); p++) {
        // Staves count from 1, so index 0 is left unused.
        const std::size_t staves = static_cast<std::size_t>(model_.parts[p].staves) + 1;
        state_[p].fifths.assign(staves, 0);
        state_[p].mode.assign(staves, 0);
        state_[p].beats.assign(staves, 0);
        state_[p].beatType.assign(staves, 0);
    }
    // The handlers write to the last measure, so one must be open before the first line is read.
    openMeasure();
    for (int i = 0; i < score_.getNumLines(); i++) {
        const HumdrumLine& line = score_[i];
        switch (line.getType()) {
        case LINE_BIBLIOGRAPHIC: {
            // Skips the "!!!" of a reference record: "!!!OTL: Song" gives the key "OTL" and the
            // value "Song". A record without a colon is left out.
            std::string_view text = line.getTokenView(0).substr(3);
            std::size_t colon = text.find(':');
            if (colon != std::string_view::npos) {
                std::string_view value = text.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') {
                    value.remove_prefix(1);
                }
                model_.records.push_back({text.substr(0, colon), value});
            }
            break;
        }
        case LINE_INTERPRETATION:
            interpretation(line);
            break;
        case LINE_MEASURE:
            barline(line);
            break;
        case LINE_DATA:
            data(line);
            break;
        default:
            break;
        }
        // Moved on only after the line is handled, so that what stands on it begins at the line's
        // start.
        now_ += lineTicks(i);
    }
    closeMeasure(true);
    // Syllables after the last note of their spine go on that note.
    for (std::size_t t = 0; t < tracks; t++) {
        // Covers spines whose text runs on after their notes have ended; a track without any note
        // is skipped.
        const NotePlace place = lastNote_[t];
        if (place.measure >= model_.measures.size() || waitingLyrics_[t].empty()) {
            continue;
        }
        const int p = roles_[t].part;
        Note& note = model_.measures[place.measure].parts[static_cast<std::size_t>(p)].notes[place.index];
        for (const LyricSyllable& lyric : waitingLyrics_[t]) {
            attachLyric(p, note, lyric);
        }
    }
    // Needs the split notes and the length of the last measure, so it can only run once
    // closeMeasure(true) is done.
    setDivisions();
    return std::move(model_);
}

}  // namespace

// The builder lives for this call alone; the model returned is moved out of it.
ScoreModel buildScoreModel(const HumdrumScore& score, const MusicXmlOptions& options)
{
    return ModelBuilder(score, options).build();
}

}  // namespace tonaria::detail
