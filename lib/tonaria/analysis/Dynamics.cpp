#include "tonaria/analysis/Dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "tonaria/foundation/Fatal.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"
#include "tonaria/humdrum/LineTypes.h"
#include "tonaria/humdrum/Markings.h"
#include "tonaria/humdrum/Subtokens.h"

namespace tonaria {

namespace {

// One step of loudness: an accent's lift over the level, and the reach of
// a hairpin that no marking completes.
constexpr int STEP = 16;
constexpr int SOFTEST = 1;
constexpr int LOUDEST = 127;
constexpr int FORTE = 96;
constexpr int FORTISSIMO = 112;
constexpr int PIANO = 49;

struct Word {
    std::string_view text;
    DynamicMark mark;
};

// Every word a **dynam spine may hold, with what it does.
constexpr Word WORDS[] = {
    {"ppp", {DynamicMark::LEVEL, 20, 0}},
    {"pp", {DynamicMark::LEVEL, 33, 0}},
    {"p", {DynamicMark::LEVEL, PIANO, 0}},
    {"mp", {DynamicMark::LEVEL, 64, 0}},
    {"mf", {DynamicMark::LEVEL, 80, 0}},
    {"f", {DynamicMark::LEVEL, FORTE, 0}},
    {"ff", {DynamicMark::LEVEL, FORTISSIMO, 0}},
    {"fff", {DynamicMark::LEVEL, 124, 0}},
    // Piano then forte at once: what is left to hear is the forte.
    {"pf", {DynamicMark::LEVEL, FORTE, 0}},
    {"sf", {DynamicMark::ACCENT, 0, FORTE}},
    {"sfz", {DynamicMark::ACCENT, 0, FORTE}},
    {"fz", {DynamicMark::ACCENT, 0, FORTE}},
    {"rf", {DynamicMark::ACCENT, 0, FORTE}},
    {"rfz", {DynamicMark::ACCENT, 0, FORTE}},
    {"ffz", {DynamicMark::ACCENT, 0, FORTISSIMO}},
    {"sff", {DynamicMark::ACCENT, 0, FORTISSIMO}},
    {"fp", {DynamicMark::ACCENT_THEN_LEVEL, PIANO, FORTE}},
    {"fzp", {DynamicMark::ACCENT_THEN_LEVEL, PIANO, FORTE}},
    {"sfp", {DynamicMark::ACCENT_THEN_LEVEL, PIANO, FORTE}},
};

std::optional<DynamicMark> markOfWord(std::string_view word)
{
    for (const Word& known : WORDS) {
        if (known.text == word) {
            return known.mark;
        }
    }
    return std::nullopt;
}

bool setsLevel(const DynamicMark& mark)
{
    return mark.kind == DynamicMark::LEVEL || mark.kind == DynamicMark::ACCENT_THEN_LEVEL;
}

bool opensHairpin(const DynamicMark& mark)
{
    return mark.kind == DynamicMark::OPEN_CRESCENDO || mark.kind == DynamicMark::OPEN_DIMINUENDO;
}

double clampVelocity(double value)
{
    return std::clamp(value, static_cast<double>(SOFTEST), static_cast<double>(LOUDEST));
}

int roundedVelocity(double value)
{
    return static_cast<int>(std::floor(clampVelocity(value) + 0.5));
}

// Whether any note of a **kern token ("4c 4e]") is struck on its line.
bool tokenStartsNote(std::string_view token)
{
    bool struck = false;
    forEachPiece(token, ' ', [&](std::string_view piece) {
        struck = startsNote(piece);
        return !struck;
    });
    return struck;
}

}  // namespace

std::vector<DynamicWord> readDynamicWords(std::string_view token)
{
    std::vector<DynamicWord> words;
    std::size_t i = 0;
    while (i < token.size()) {
        char c = token[i];
        if (c >= 'a' && c <= 'z') {
            std::size_t end = i;
            while (end < token.size() && token[end] >= 'a' && token[end] <= 'z') {
                end++;
            }
            std::string_view word = token.substr(i, end - i);
            // "py", "pyy": a marking the engraver hides, performed all the same.
            bool hidden = false;
            while (!word.empty() && word.back() == 'y') {
                word.remove_suffix(1);
                hidden = true;
            }
            if (std::optional<DynamicMark> mark = markOfWord(word)) {
                words.push_back({word, *mark, hidden});
            }
            i = end;
            continue;
        }
        const bool hidden = i + 1 < token.size() && token[i + 1] == 'y';
        switch (c) {
        case '<':
            words.push_back({token.substr(i, 1), {DynamicMark::OPEN_CRESCENDO}, hidden});
            break;
        case '>':
            words.push_back({token.substr(i, 1), {DynamicMark::OPEN_DIMINUENDO}, hidden});
            break;
        case '[':
        case ']': {
            // "[[" and "]]" close once, as "[" and "]" do.
            const std::size_t width = i + 1 < token.size() && token[i + 1] == c ? 2 : 1;
            words.push_back({token.substr(i, width),
                             {c == '[' ? DynamicMark::CLOSE_CRESCENDO : DynamicMark::CLOSE_DIMINUENDO},
                             i + width < token.size() && token[i + width] == 'y'});
            i += width - 1;
            break;
        }
        default:
            break;
        }
        i++;
    }
    return words;
}

std::vector<DynamicMark> readDynamicMarks(std::string_view token)
{
    std::vector<DynamicMark> marks;
    for (const DynamicWord& word : readDynamicWords(token)) {
        marks.push_back(word.mark);
    }
    return marks;
}

DynamicsMap::DynamicsMap(const HumdrumFileBasic& score, std::vector<double> lineSeconds)
    : score_(&score), seconds_(std::move(lineSeconds))
{
    const int lineCount = score.getNumLines();
    if (static_cast<long long>(seconds_.size()) != lineCount) {
        fatal(Stream::Error, "Error: dynamics need the time of each of the ", lineCount,
              " lines, not of ", seconds_.size());
    }
    const int tracks = score.getMaxTracks();
    std::vector<TrackKind> kind(static_cast<std::size_t>(tracks) + 1, TrackKind::Other);
    for (int t = 1; t <= tracks; t++) {
        const char* name = score.getTrackExInterp(t);
        if (std::strcmp(name, "**kern") == 0) {
            kind[static_cast<std::size_t>(t)] = TrackKind::Kern;
        } else if (std::strcmp(name, "**dynam") == 0) {
            kind[static_cast<std::size_t>(t)] = TrackKind::Dynam;
        }
    }
    governor_.assign(static_cast<std::size_t>(tracks) + 1, 0);
    curves_.resize(static_cast<std::size_t>(tracks) + 1);
    associateSpines(kind);

    // The marks of every **dynam track in score order, each with its line,
    // and the lines on which a note of a staff it governs is struck.
    std::vector<std::vector<int>> markLines(static_cast<std::size_t>(tracks) + 1);
    std::vector<std::vector<DynamicMark>> marks(static_cast<std::size_t>(tracks) + 1);
    std::vector<std::vector<int>> noteLines(static_cast<std::size_t>(tracks) + 1);
    int lastNoteLine = -1;
    for (int i = 0; i < lineCount; i++) {
        const HumdrumLine& line = score[i];
        if (line.getType() != LINE_DATA) {
            continue;
        }
        for (int j = 0; j < line.getFieldCount(); j++) {
            const char* token = line.getToken(j);
            if (isNullToken(token)) {
                continue;
            }
            int track = line.getPrimaryTrack(j);
            if (line.getExInterpNum(j) == KERN_INTERPRETATION) {
                lastNoteLine = i;
                if (int governor = governingTrack(track); governor != 0) {
                    std::vector<int>& struck = noteLines[static_cast<std::size_t>(governor)];
                    if ((struck.empty() || struck.back() != i) && tokenStartsNote(line.getTokenView(j))) {
                        struck.push_back(i);
                    }
                }
                continue;
            }
            if (track < 1 || track > tracks ||
                kind[static_cast<std::size_t>(track)] != TrackKind::Dynam) {
                continue;
            }
            for (const DynamicMark& mark : readDynamicMarks(line.getTokenView(j))) {
                markLines[static_cast<std::size_t>(track)].push_back(i);
                marks[static_cast<std::size_t>(track)].push_back(mark);
            }
        }
    }
    for (int t = 1; t <= tracks; t++) {
        auto at = static_cast<std::size_t>(t);
        if (!marks[at].empty()) {
            buildCurve(curves_[at], markLines[at], marks[at], noteLines[at], lastNoteLine);
        }
    }
}

void DynamicsMap::associateSpines(const std::vector<TrackKind>& kind)
{
    const HumdrumFileBasic& score = *score_;
    const int tracks = score.getMaxTracks();

    // The first part marking of every **kern track, wherever it stands.
    std::vector<std::string> part(static_cast<std::size_t>(tracks) + 1);
    for (const KernPart& kern : kernPartsOf(score)) {
        part[static_cast<std::size_t>(kern.track)] = kern.part;
    }

    // For every **dynam track, the part it serves (the nearest **kern track
    // to its left names it); the ones left without: served by position.
    std::map<std::string, std::vector<int>> dynamsOfPart;  // ascending tracks
    std::vector<bool> byPosition(static_cast<std::size_t>(tracks) + 1, false);
    int kernToTheLeft = 0;
    for (int t = 1; t <= tracks; t++) {
        auto at = static_cast<std::size_t>(t);
        if (kind[at] == TrackKind::Kern) {
            kernToTheLeft = t;
        } else if (kind[at] == TrackKind::Dynam && kernToTheLeft != 0) {
            const std::string& name = part[static_cast<std::size_t>(kernToTheLeft)];
            if (name.empty()) {
                byPosition[at] = true;
            } else {
                dynamsOfPart[name].push_back(t);
            }
        }
    }

    // Of the **dynam tracks that would govern a **kern track, the nearest
    // to its right wins; one to its left only when none is to the right.
    // A staff that none would govern (a keyboard whose staves name
    // different parts) takes the nearest **dynam track to its right.
    int nextDynam = 0;
    for (int t = tracks; t >= 1; t--) {
        auto at = static_cast<std::size_t>(t);
        if (kind[at] == TrackKind::Dynam) {
            nextDynam = t;
            continue;
        }
        if (kind[at] != TrackKind::Kern) {
            continue;
        }
        int right = nextDynam != 0 && byPosition[static_cast<std::size_t>(nextDynam)] ? nextDynam : 0;
        int left = 0;
        auto own = dynamsOfPart.find(part[at]);
        if (!part[at].empty() && own != dynamsOfPart.end()) {
            const std::vector<int>& candidates = own->second;
            auto after = std::lower_bound(candidates.begin(), candidates.end(), t);
            if (after != candidates.end() && (right == 0 || *after < right)) {
                right = *after;
            }
            if (after != candidates.begin()) {
                left = *(after - 1);
            }
        }
        governor_[at] = right != 0 ? right : left != 0 ? left : nextDynam;
    }
}

void DynamicsMap::buildCurve(Curve& curve, const std::vector<int>& lines,
                             const std::vector<DynamicMark>& marks, const std::vector<int>& noteLines,
                             int lastNoteLine) const
{
    const std::size_t count = marks.size();
    // From every mark on, the index of the next mark that sets a level,
    // opens a hairpin, or closes each kind (count: none). A hairpin reads
    // its end and its target here instead of searching ahead.
    std::vector<std::size_t> nextLevel(count + 1, count);
    std::vector<std::size_t> nextOpen(count + 1, count);
    std::vector<std::size_t> nextCrescendoClose(count + 1, count);
    std::vector<std::size_t> nextDiminuendoClose(count + 1, count);
    for (std::size_t n = count; n-- > 0;) {
        nextLevel[n] = setsLevel(marks[n]) ? n : nextLevel[n + 1];
        nextOpen[n] = opensHairpin(marks[n]) ? n : nextOpen[n + 1];
        nextCrescendoClose[n] = marks[n].kind == DynamicMark::CLOSE_CRESCENDO ? n : nextCrescendoClose[n + 1];
        nextDiminuendoClose[n] =
            marks[n].kind == DynamicMark::CLOSE_DIMINUENDO ? n : nextDiminuendoClose[n + 1];
    }

    // The level marking that a hairpin ended by mark end leads into (count:
    // none): the marking that ends it, or the first one after its close
    // when no new hairpin opens between them and it stands no later than
    // the next struck note of the staves. A marking further on is where the
    // music goes later, not where this hairpin goes.
    auto ledInto = [&](std::size_t end) {
        if (end >= count || opensHairpin(marks[end])) {
            return count;
        }
        if (setsLevel(marks[end])) {
            return end;
        }
        const std::size_t marking = nextLevel[end + 1];
        if (marking >= count || nextOpen[end + 1] < marking) {
            return count;
        }
        auto note = std::upper_bound(noteLines.begin(), noteLines.end(), lines[end]);
        return note == noteLines.end() || lines[marking] <= *note ? marking : count;
    };

    std::vector<Segment>& segments = curve.segments;
    auto time = [&](int line) { return seconds_[static_cast<std::size_t>(line)]; };
    // A segment that starts on the line of the last one replaces it: the
    // later mark of a line is the one its notes hear.
    auto place = [&](const Segment& segment) {
        if (!segments.empty() && segments.back().firstLine == segment.firstLine) {
            segments.back() = segment;
        } else {
            segments.push_back(segment);
        }
    };
    auto constant = [&](int line, double value) {
        return Segment{line, time(line), value, time(line), value};
    };
    // The value in force on a line while it is read (marks come in line
    // order, so the last segment is the one that covers it).
    auto current = [&](int line) {
        if (segments.empty()) {
            return static_cast<double>(UNMARKED_VELOCITY);
        }
        return valueAt(curve, line);
    };
    auto accent = [&](int line, double velocity) {
        int rounded = roundedVelocity(velocity);
        if (!curve.accents.empty() && curve.accents.back().line == line) {
            curve.accents.back().velocity = rounded;
        } else {
            curve.accents.push_back({line, rounded});
        }
    };

    double lastMarked = UNMARKED_VELOCITY;
    bool hairpinOpen = false;
    DynamicMark::Kind hairpinClose = DynamicMark::CLOSE_CRESCENDO;
    double afterHairpin = 0.0;
    // What follows a hairpin that ended on some line: placed once the
    // marks of that line are read, unless one of them places its own.
    std::optional<Segment> pending;

    auto endHairpin = [&](int line) {
        if (hairpinOpen) {
            hairpinOpen = false;
            if (line + 1 < static_cast<int>(seconds_.size())) {
                pending = constant(line + 1, afterHairpin);
            }
        }
    };

    for (std::size_t n = 0; n < count; n++) {
        const int line = lines[n];
        const DynamicMark& mark = marks[n];
        if (pending && pending->firstLine <= line) {
            place(*pending);
            pending.reset();
        }
        switch (mark.kind) {
        case DynamicMark::ACCENT:
            accent(line, std::max(current(line) + STEP, static_cast<double>(mark.accentFloor)));
            break;
        case DynamicMark::ACCENT_THEN_LEVEL:
        case DynamicMark::LEVEL:
            if (mark.kind == DynamicMark::ACCENT_THEN_LEVEL) {
                accent(line, std::max(current(line) + STEP, static_cast<double>(mark.accentFloor)));
            }
            hairpinOpen = false;
            pending.reset();
            place(constant(line, mark.level));
            lastMarked = mark.level;
            break;
        case DynamicMark::OPEN_CRESCENDO:
        case DynamicMark::OPEN_DIMINUENDO: {
            const bool louder = mark.kind == DynamicMark::OPEN_CRESCENDO;
            // From the value reached here, also where another hairpin ends.
            const double from = current(line);
            endHairpin(line);
            const DynamicMark::Kind close =
                louder ? DynamicMark::CLOSE_CRESCENDO : DynamicMark::CLOSE_DIMINUENDO;
            const std::vector<std::size_t>& closes = louder ? nextCrescendoClose : nextDiminuendoClose;
            std::size_t end = std::min({nextLevel[n + 1], nextOpen[n + 1], closes[n + 1]});
            int endLine = end < count ? lines[end] : lastNoteLine;
            if (endLine <= line) {
                break;  // opens and ends on one line: nothing moves
            }
            double target = 0.0;
            const std::size_t marking = ledInto(end);
            if (marking < count && (louder ? marks[marking].level > from : marks[marking].level < from)) {
                target = marks[marking].level;
                afterHairpin = target;
            } else {
                // A swell around the last marking, which then holds again:
                // a target reached marks nothing, so chains of hairpins stay
                // within a step of the marking.
                target = clampVelocity(lastMarked + (louder ? STEP : -STEP));
                afterHairpin = lastMarked;
            }
            pending.reset();
            place(Segment{line, time(line), from, time(endLine), target});
            hairpinOpen = true;
            hairpinClose = close;
            break;
        }
        case DynamicMark::CLOSE_CRESCENDO:
        case DynamicMark::CLOSE_DIMINUENDO:
            // A close of no open hairpin is a slip, and changes nothing.
            if (hairpinOpen && mark.kind == hairpinClose) {
                endHairpin(line);
            }
            break;
        }
    }
    if (pending) {
        place(*pending);
    }
}

double DynamicsMap::valueAt(const Curve& curve, int line) const
{
    const std::vector<Segment>& segments = curve.segments;
    auto after = std::upper_bound(segments.begin(), segments.end(), line,
                                  [](int value, const Segment& s) { return value < s.firstLine; });
    if (after == segments.begin()) {
        return UNMARKED_VELOCITY;
    }
    const Segment& s = *(after - 1);
    if (line == s.firstLine) {
        return s.v0;
    }
    if (s.t1 <= s.t0) {
        return s.v1;
    }
    double fraction = (seconds_[static_cast<std::size_t>(line)] - s.t0) / (s.t1 - s.t0);
    return s.v0 + (s.v1 - s.v0) * std::clamp(fraction, 0.0, 1.0);
}

int DynamicsMap::governingTrack(int kernTrack) const
{
    if (kernTrack < 1 || kernTrack >= static_cast<int>(governor_.size())) {
        return 0;
    }
    return governor_[static_cast<std::size_t>(kernTrack)];
}

int DynamicsMap::velocity(int line, int field) const
{
    int governor = governingTrack((*score_)[line].getPrimaryTrack(field));
    if (governor == 0) {
        return UNMARKED_VELOCITY;
    }
    const Curve& curve = curves_[static_cast<std::size_t>(governor)];
    auto accent = std::lower_bound(curve.accents.begin(), curve.accents.end(), line,
                                   [](const Accent& a, int value) { return a.line < value; });
    if (accent != curve.accents.end() && accent->line == line) {
        return accent->velocity;
    }
    return roundedVelocity(valueAt(curve, line));
}

}  // namespace tonaria
