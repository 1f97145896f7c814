#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tonaria/analysis/HumdrumScore.h"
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

}  // namespace

// For every track, the data lines on which the track's first field with a
// tie mark holds a continuation ('_') or an end (']'), in line order: what
// a walk along that track would stop at.
struct HumdrumScore::TieIndex {
    struct Entry {
        int line;
        int field;
        bool continues;
        int key;
        double duration;
    };
    std::vector<std::vector<Entry>> byTrack;
    int lineCount = 0;

    explicit TieIndex(const HumdrumScore& score)
    {
        lineCount = score.getNumLines();
        std::vector<int> decidedOn;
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
                const char* token = line.getToken(f);
                const bool continues = std::strchr(token, '_') != nullptr;
                if (!continues && std::strchr(token, ']') == nullptr) {
                    continue;
                }
                decidedOn[slot] = i;
                byTrack[slot].push_back({i, f, continues, MusicConvert::keyNumberFromKern(token),
                                         MusicConvert::durationFromKern(token)});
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
    const std::vector<TieIndex::Entry>& entries = tieIndex->byTrack[static_cast<size_t>(track)];
    auto it = std::upper_bound(entries.begin(), entries.end(), afterLine,
                               [](int line, const TieIndex::Entry& e) { return line < e.line; });
    // The same additions in the same order as a walk, so the sum is the
    // same to the last bit.
    for (; it != entries.end(); ++it) {
        if (it->continues) {
            if (it->key != key) {
                return;
            }
            add((*this)[it->line].getToken(it->field), it->duration);
            continue;
        }
        if (it->key == key) {
            add((*this)[it->line].getToken(it->field), it->duration);
        }
        return;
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
    add(note.c_str(), MusicConvert::durationFromKern(note.c_str()));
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
            // A chord continues on its first note, which is what the
            // conversions read from the whole token.
            const char* token = here.getToken(f);
            if (std::strchr(token, '_') != nullptr) {
                if (MusicConvert::keyNumberFromKern(token) != key) {
                    return;
                }
                add(token, MusicConvert::durationFromKern(token));
                break;
            }
            if (std::strchr(token, ']') != nullptr) {
                if (MusicConvert::keyNumberFromKern(token) == key) {
                    add(token, MusicConvert::durationFromKern(token));
                }
                return;
            }
        }
    }
}

double HumdrumScore::getTiedDuration(int line, int field, int subtoken)
{
    // The first addition to zero is exact, so the sum is the note's
    // duration plus each continuation's, in order, as always.
    double total = 0.0;
    walkTie(line, field, subtoken, [&](const char*, double duration) { total += duration; });
    return total;
}

Rational HumdrumScore::getExactTiedDuration(int line, int field, int subtoken)
{
    MaybeRational total;
    walkTie(line, field, subtoken, [&](const char* token, double) {
        total += MusicConvert::exactDurationFromKern(token);
    });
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
