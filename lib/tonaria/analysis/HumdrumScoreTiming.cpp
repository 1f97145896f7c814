#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/analysis/SubtokenScan.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/foundation/Rational.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"
#include "tonaria/humdrum/LineTypes.h"
#include "tonaria/humdrum/Markings.h"

namespace tonaria {

namespace {

const char* const NO_NOTE = "";

// Offers the **kern tokens of an interpretation line to read, left to right,
// until read takes one (returns true): the leftmost spine that states a
// tempo or a meter is the one that counts.
template <typename Read>
void readKernInterpretation(const HumdrumLine& line, Read&& read)
{
    if (line.getType() != LINE_INTERPRETATION) {
        return;
    }
    for (int f = 0; f < line.getFieldCount(); f++) {
        if (line.getExInterpNum(f) == KERN_INTERPRETATION && read(line.getToken(f))) {
            return;
        }
    }
}

// Lines a tie is followed through directly before the index is built;
// most ties end within a few lines, and most scores never need it.
constexpr int DIRECT_TIE_WALK = 256;

// Track numbers beyond this are not indexed (they never occur in practice;
// such ties are simply walked).
constexpr int MAX_INDEXED_TRACK = 1 << 20;

// A note of a chord that continues ('_') or ends (']') a tie.
struct TieMark {
    int key;
    bool continues;
    double duration;
    std::optional<Rational> exact;
};

// Appends the tie marks among the notes of a token, in their order, and
// tells whether there were any.
bool readTieMarks(const char* token, std::string& scratch, std::vector<TieMark>& marks)
{
    if (std::strpbrk(token, "_]") == nullptr) {
        return false;
    }
    forEachSubtoken(token, scratch, [&](const char* note, int) {
        const bool continues = std::strchr(note, '_') != nullptr;
        if (continues || std::strchr(note, ']') != nullptr) {
            marks.push_back({MusicConvert::keyNumberFromKern(note), continues,
                             MusicConvert::durationFromKern(note),
                             MusicConvert::exactDurationFromKern(note)});
        }
    });
    return true;
}

// What the first field of a track that holds tie marks does to a tie of
// this key: a note of the key that continues it adds and goes on, else one
// that ends it adds and stops; other notes' ties stop it without adding.
// add(duration, exact) takes the note's length and a reader of its exact one.
template <typename Add>
bool tieGoesOn(const TieMark* begin, const TieMark* end, int key, Add&& add)
{
    const TieMark* ending = nullptr;
    for (const TieMark* m = begin; m != end; ++m) {
        if (m->key != key) {
            continue;
        }
        if (m->continues) {
            add(m->duration, [m] { return m->exact; });
            return true;
        }
        if (ending == nullptr) {
            ending = m;
        }
    }
    if (ending != nullptr) {
        add(ending->duration, [ending] { return ending->exact; });
    }
    return false;
}

}  // namespace

// For every track, the data lines on which the track's first field with a
// tie mark holds its continuations ('_') and ends (']'), in line order:
// what a walk along that track would stop at.
struct HumdrumScore::TieIndex {
    struct Entry {
        int line;
        // The line's marks are marks[first, next entry's first).
        std::size_t first;
    };
    struct Track {
        std::vector<Entry> entries;
        std::vector<TieMark> marks;
    };
    std::vector<Track> byTrack;
    int lineCount = 0;

    explicit TieIndex(const HumdrumScore& score)
    {
        lineCount = score.getNumLines();
        std::vector<int> decidedOn;
        std::string scratch;
        for (int i = 0; i < lineCount; i++) {
            const HumdrumLine& line = score[i];
            if (line.getType() != LINE_DATA) {
                continue;
            }
            for (int f = 0; f < line.getFieldCount(); f++) {
                const int track = line.getPrimaryTrack(f);
                if (track < 0 || track > MAX_INDEXED_TRACK) {
                    continue;
                }
                const size_t slot = static_cast<size_t>(track);
                if (slot >= byTrack.size()) {
                    byTrack.resize(slot + 1);
                    decidedOn.resize(slot + 1, -1);
                }
                if (decidedOn[slot] == i) {
                    continue;
                }
                Track& here = byTrack[slot];
                const std::size_t first = here.marks.size();
                if (readTieMarks(line.getToken(f), scratch, here.marks)) {
                    decidedOn[slot] = i;
                    here.entries.push_back({i, first});
                }
            }
        }
    }
};

template <typename Add>
void HumdrumScore::continueTieFromIndex(int afterLine, int track, int key, Add&& add)
{
    if (!tieIndex || tieIndex->lineCount != getNumLines()) {
        tieIndex = std::make_shared<TieIndex>(*this);
    }
    if (track < 0 || static_cast<size_t>(track) >= tieIndex->byTrack.size()) {
        return;
    }
    const TieIndex::Track& index = tieIndex->byTrack[static_cast<size_t>(track)];
    const std::vector<TieIndex::Entry>& entries = index.entries;
    auto it = std::upper_bound(entries.begin(), entries.end(), afterLine,
                               [](int line, const TieIndex::Entry& e) { return line < e.line; });
    // The same additions in the same order as a walk, so the sum is the
    // same to the last bit.
    for (; it != entries.end(); ++it) {
        const std::size_t next = it + 1 == entries.end() ? index.marks.size() : (it + 1)->first;
        const TieMark* marks = index.marks.data();
        if (!tieGoesOn(marks + it->first, marks + next, key, add)) {
            return;
        }
    }
}

void HumdrumScore::getTempoPerLine(Array<double>& tempos, double defaultTempo)
{
    const int count = getNumLines();
    tempos.setSize(count);
    tempos.zero(0, -1);
    double current = defaultTempo;
    auto here = lines.cbegin();
    for (int i = 0; i < count; i++, ++here) {
        readKernInterpretation(*here, [&](const char* token) {
            std::optional<double> tempo = readTempoMarking(token);
            if (!tempo) {
                return false;
            }
            current = *tempo;
            return true;
        });
        tempos[i] = current;
    }
}

void HumdrumScore::getMeterPerLine(Array<double>& beats, Array<double>& beatDurations, int options)
{
    const int count = getNumLines();
    beats.setSize(count);
    beatDurations.setSize(count);
    const bool compound = (options & METER_COMPOUND) != 0;
    double beatsNow = -1.0;
    double beatNow = -1.0;
    for (int i = 0; i < count; i++) {
        readKernInterpretation((*this)[i], [&](const char* token) {
            long long top = 0;
            long long bottom = 0;
            if (!readMeterMarking(token, MeterText::Strict, top, bottom)) {
                return false;
            }
            beatsNow = static_cast<double>(top);
            if (compound && top % 3 == 0 && top != 3) {
                // 6/8 is two dotted quarters, not six eighths.
                beatsNow = static_cast<double>(top / 3);
                beatNow = 3.0 * 4.0 / static_cast<double>(bottom);
            } else {
                beatNow = 4.0 / static_cast<double>(bottom);
            }
            return true;
        });
        beats[i] = beatsNow;
        beatDurations[i] = beatNow;
    }
}

void HumdrumScore::getBeatDurations(Array<double>& beatDurations, int options)
{
    Array<double> scratch;
    getMeterPerLine(scratch, beatDurations, options);
}

template <typename Add>
void HumdrumScore::walkTie(int line, int field, int subtoken, Add&& add)
{
    const HumdrumLine& start = (*this)[line];
    // The note is read whole, however long its text.
    const std::string note(start.getSubtokenView(field, subtoken, ' '));
    // The exact length is read only when asked for: the listing never asks.
    add(MusicConvert::durationFromKern(note.c_str()),
        [&note] { return MusicConvert::exactDurationFromKern(note.c_str()); });
    if (note.find('[') == std::string::npos) {
        return;
    }
    const int key = MusicConvert::keyNumberFromKern(note.c_str());
    const int track = start.getPrimaryTrack(field);
    const int count = getNumLines();
    if (tieIndex && tieIndex->lineCount == count && track <= MAX_INDEXED_TRACK) {
        continueTieFromIndex(line, track, key, add);
        return;
    }
    const HumdrumScore& score = *this;
    // A walk down the track. A tie still open after a stretch of lines goes
    // on in the index, so that many open ties do not each scan the rest of
    // the file.
    std::string scratch;
    std::vector<TieMark> marks;
    int walked = 0;
    for (int i = line + 1; i < count; i++) {
        if (++walked > DIRECT_TIE_WALK && track <= MAX_INDEXED_TRACK) {
            continueTieFromIndex(i - 1, track, key, add);
            return;
        }
        const HumdrumLine& here = score[i];
        if (here.getType() != LINE_DATA) {
            continue;
        }
        const int fields = here.getFieldCount();
        for (int f = 0; f < fields; f++) {
            if (here.getPrimaryTrack(f) != track) {
                continue;
            }
            // Every note of a chord may carry a tie of its own.
            marks.clear();
            if (readTieMarks(here.getToken(f), scratch, marks)) {
                if (!tieGoesOn(marks.data(), marks.data() + marks.size(), key, add)) {
                    return;
                }
                break;
            }
        }
    }
}

double HumdrumScore::getTiedDuration(int line, int field, int subtoken)
{
    // The first addition to zero is exact, so the sum is the note's
    // duration plus each continuation's, in order, as always.
    double total = 0.0;
    walkTie(line, field, subtoken, [&](double duration, const auto&) { total += duration; });
    return total;
}

Rational HumdrumScore::getExactTiedDuration(int line, int field, int subtoken)
{
    MaybeRational total;
    walkTie(line, field, subtoken, [&](double, const auto& exact) { total += exact(); });
    if (!total.valid()) {
        fatal(Stream::Error, "Error: exact duration does not fit in 64-bit fractions on line ",
              (*this)[line].getLineNumber());
    }
    return total.value();
}

int HumdrumScore::findPreviousNote(int& outField, int line, int field)
{
    const double trackValue = (*this)[line].getTrackValue(field);
    const int track = static_cast<int>(trackValue);
    for (int i = line - 1; i >= 0; i--) {
        const HumdrumLine& here = (*this)[i];
        if (here.getType() != LINE_DATA) {
            continue;
        }
        int found = -1;
        for (int f = 0; f < here.getFieldCount(); f++) {
            if (here.getTrackValue(f) == trackValue) {
                found = f;
                break;
            }
        }
        if (found < 0) {
            for (int f = 0; f < here.getFieldCount(); f++) {
                if (here.getPrimaryTrack(f) == track) {
                    found = f;
                    break;
                }
            }
        }
        if (found < 0) {
            outField = -1;
            return -1;
        }
        if (isNullToken(here.getToken(found))) {
            continue;
        }
        outField = found;
        return i;
    }
    outField = -1;
    return -1;
}

int HumdrumScore::findNextNote(int& outField, int line, int field, int useTokenDuration)
{
    const HumdrumLine& start = (*this)[line];
    double duration = useTokenDuration != 0 ? MusicConvert::durationFromKern(start.getToken(field))
                                            : getTiedDuration(line, field, 0);
    // The duration is in quarter notes and the absolute beat in base
    // units: the search presumes a quarter-note analysis.
    const double end = start.getAbsBeat() + duration;
    if (end >= getTotalDuration() - BEAT_TOLERANCE) {
        outField = -1;
        return -1;
    }
    const int count = getNumLines();
    int i = getLineAtBeat(end);
    while (i < count && (*this)[i].getType() != LINE_DATA) {
        i++;
    }
    if (i >= count) {
        outField = -1;
        return -1;
    }
    const double trackValue = start.getTrackValue(field);
    const int track = static_cast<int>(trackValue);
    const HumdrumLine& here = (*this)[i];
    for (int f = 0; f < here.getFieldCount(); f++) {
        if (here.getTrackValue(f) == trackValue) {
            outField = f;
            return i;
        }
    }
    for (int f = 0; f < here.getFieldCount(); f++) {
        if (here.getPrimaryTrack(f) == track) {
            outField = f;
            return i;
        }
    }
    return -1;
}

const char* HumdrumScore::getPreviousNote(int line, int field, int /*flag*/)
{
    int outField = -1;
    int found = findPreviousNote(outField, line, field);
    if (found < 0 || outField < 0) {
        return NO_NOTE;
    }
    return (*this)[found].getToken(outField);
}

const char* HumdrumScore::getNextNote(int line, int field, int useTokenDuration)
{
    int outField = -1;
    int found = findNextNote(outField, line, field, useTokenDuration);
    if (found < 0 || outField < 0) {
        return NO_NOTE;
    }
    return (*this)[found].getToken(outField);
}

}  // namespace tonaria
