#include "EventExtraction.h"

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "NoteTable.h"
#include "analysis/HumdrumScore.h"
#include "analysis/SubtokenScan.h"
#include "convert/MusicConvert.h"
#include "foundation/EnumerationDatum.h"
#include "foundation/Fatal.h"
#include "humdrum/HumdrumLine.h"

namespace kernevents {

int eventCounter = 0;
std::vector<NoteDetail>* noteDetails = nullptr;

namespace {

using tonaria::DynArray;
using tonaria::HumdrumLine;
using tonaria::MusicConvert;

constexpr int KERN = 1;

void appendEvent(DynArray<EventRecord>& events, int kind, double time, int value,
                 const char* text = nullptr, double data1 = 0.0, double data2 = 0.0)
{
    events.append(EventRecord{.kind = kind,
                              .value = value,
                              .time = time,
                              .text = text,
                              .data1 = data1,
                              .data2 = data2,
                              .sequence = static_cast<double>(eventCounter)});
    eventCounter++;
}

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "!! Hello" and "!!Hello" both give "Hello"; "!!!OTL: x" gives "OTL: x".
const char* textAfterMarker(const char* token, std::size_t markerLength)
{
    std::size_t length = std::strlen(token);
    if (length <= markerLength) {
        return token + length;
    }
    const char* text = token + markerLength;
    return *text == ' ' ? text + 1 : text;
}

// The number written after the '=' of a barline, read as "%d" reads it;
// -1 for a barline without one ("=", "==", "=:|!") or with one too large
// to be a measure number.
int measureNumber(const char* token)
{
    const char* p = token + 1;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        p++;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    if (!isDigit(*p)) {
        return -1;
    }
    long long value = 0;
    for (; isDigit(*p); p++) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) {
            return -1;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

// The interpretation passes: the first key signature and the first tempo of
// the line, and every instrument, each from **kern spines only. A tempo
// found becomes the current one, from this line on.
void interpretationEvents(const HumdrumLine& line, int lineIndex, double t,
                          DynArray<EventRecord>& events, double& currentTempo)
{
    int fields = line.getFieldCount();
    for (int j = 0; j < fields; j++) {
        const char* token = line.getToken(j);
        if (line.getExInterpNum(j) == KERN && startsWith(token, "*k[")) {
            // Two characters per accidental between "*k[" and "]".
            long long count = (static_cast<long long>(std::strlen(token)) - 4) / 2;
            if (std::strchr(token, '-') != nullptr) {
                count = -count;
            }
            appendEvent(events, EVENT_KEY_SIGNATURE, t, static_cast<int>(count));
            break;
        }
    }
    for (int j = 0; j < fields; j++) {
        const char* token = line.getToken(j);
        if (line.getExInterpNum(j) == KERN && startsWith(token, "*MM") && isDigit(token[3])) {
            double tempo = std::strtod(token + 3, nullptr);
            if (tempo == 0.0) {
                // Every later time would be a division by zero.
                tonaria::fatal(tonaria::Stream::Error, "Error: tempo of zero on line ", lineIndex + 1,
                               ": ", token);
            }
            appendEvent(events, EVENT_TEMPO, t, 0, nullptr, 0.0, tempo);
            currentTempo = tempo;
            break;
        }
    }
    for (int j = 0; j < fields; j++) {
        const char* token = line.getToken(j);
        if (line.getExInterpNum(j) == KERN && token[0] == '*' && token[1] == 'I' &&
            token[2] >= 'a' && token[2] <= 'z') {
            appendEvent(events, EVENT_INSTRUMENT, t, 0, token + 2,
                        static_cast<double>(line.getPrimaryTrack(j)), t);
        }
    }
}

// At least as many notes as the field's token can sound, found cheaply:
// a null token, a tie continuation or end, and a piece whose first note
// letter is a rest's 'r' sound nothing (they fail the same tests in the
// extraction); every other piece is counted, whatever its pitch.
long long soundingNoteBound(const char* token)
{
    if (token[0] == '.' && token[1] == '\0') {
        return 0;
    }
    long long notes = 0;
    const char* p = token;
    for (;;) {
        while (*p == ' ') {
            p++;
        }
        if (*p == '\0') {
            return notes;
        }
        bool silent = false;
        bool letterSeen = false;
        for (; *p != '\0' && *p != ' '; p++) {
            char c = *p;
            if (c == '_' || c == ']') {
                silent = true;
            } else if (!letterSeen) {
                char lower = static_cast<char>(c | 0x20);
                if (lower == 'r') {
                    silent = true;
                    letterSeen = true;
                } else if (lower >= 'a' && lower <= 'g') {
                    letterSeen = true;
                }
            }
        }
        notes += silent ? 0 : 1;
    }
}

// At least as many events as the score can give, and not many more: the
// list is then allocated once instead of being copied at every growth
// step, which on scores of millions of notes would cost time quadratic in
// their length.
long long eventBound(tonaria::HumdrumScore& score)
{
    long long bound = 0;
    int lineCount = score.getNumLines();
    for (int i = 0; i < lineCount; i++) {
        const HumdrumLine& line = score[i];
        switch (line.getType()) {
        case tonaria::LINE_GLOBAL_COMMENT:
        case tonaria::LINE_BIBLIOGRAPHIC:
        case tonaria::LINE_MEASURE:
            bound += 1;
            break;
        case tonaria::LINE_INTERPRETATION:
            // A key signature, a tempo and at most one instrument a field.
            bound += 2 + line.getFieldCount();
            break;
        case tonaria::LINE_DATA: {
            int fields = line.getFieldCount();
            for (int j = 0; j < fields; j++) {
                if (line.getExInterpNum(j) != KERN) {
                    continue;
                }
                bound += 2 * soundingNoteBound(line.getToken(j));
            }
            break;
        }
        default:
            break;
        }
    }
    return bound;
}

void reserveEvents(tonaria::HumdrumScore& score, DynArray<EventRecord>& events)
{
    long long size = events.getSize();
    long long wanted = size + eventBound(score);
    // Beyond what an array can index, let growth report the overflow when
    // (and if) the events really come.
    if (wanted > events.getAllocSize() && wanted <= INT_MAX) {
        events.setSize(static_cast<int>(wanted));
        events.setSize(static_cast<int>(size));
        adviseLargePages(events.getBase(), static_cast<std::size_t>(wanted) * sizeof(EventRecord));
    }
}

// What a note's text gives, kept for the last texts seen: a score repeats
// the same few notes (pitch and rhythm) throughout, and looking one up costs
// far less than converting its text again. The conversions read nothing but
// the text, so a kept answer is always the one they would give.
class NoteCache {
public:
    static constexpr std::size_t KEY_LENGTH = 16;

    struct Entry {
        double duration = 0.0;
        int key = 0;
        bool noLetter = false;
        std::uint8_t length = 0xff;  // empty
        char text[KEY_LENGTH] = {};
    };

    // The entry of the piece text, of length characters and the given
    // hash; null for a piece too long to keep.
    const Entry* find(const char* text, std::size_t length, std::uint32_t hash)
    {
        if (length > KEY_LENGTH) {
            return nullptr;
        }
        Entry& entry = entries_[(hash * 0x9E3779B1u) >> (32 - INDEX_BITS)];
        if (entry.length != length || std::memcmp(entry.text, text, length) != 0) {
            fill(entry, text);
            entry.length = static_cast<std::uint8_t>(length);
            std::memcpy(entry.text, text, length);
        }
        return &entry;
    }

    static void fill(Entry& entry, const char* text)
    {
        entry.duration = MusicConvert::durationFromKern(text);
        entry.key = MusicConvert::keyNumberFromKern(text);
        entry.noLetter = entry.key == 9841 && MusicConvert::base40FromKern(text) == tonaria::ENUM_NONE;
    }

private:
    static constexpr int INDEX_BITS = 11;
    std::vector<Entry> entries_ = std::vector<Entry>(std::size_t(1) << INDEX_BITS);
};

}  // namespace

void extractEvents(tonaria::HumdrumScore& score, DynArray<EventRecord>& events)
{
    // The tempo is followed line by line, as the tempo events are found,
    // rather than looked up in a table of every line's tempo.
    double tempo = defaultTempo;
    double previousTempo = defaultTempo;
    reserveEvents(score, events);
    if (noteDetails != nullptr) {
        // One note for every NoteOn/NoteOff pair the list has room for.
        noteDetails->reserve(noteDetails->size() +
                             static_cast<std::size_t>(events.getAllocSize() - events.getSize()) / 2);
        adviseLargePages(noteDetails->data(), noteDetails->capacity() * sizeof(NoteDetail));
    }

    // One chord note at a time, reused so that notes cost no allocation.
    std::string note;
    NoteCache notes;

    int measure = -1;  // for the note details: the last numbered barline
    double clock = 0.0;  // milliseconds at the start of the current line
    double previousDuration = 0.0;
    int lineCount = score.getNumLines();
    for (int i = 0; i < lineCount; i++) {
        HumdrumLine& line = score[i];
        if (i >= 1) {
            clock += previousDuration * 60000.0 / previousTempo;
        }
        previousDuration = line.getDuration();
        double t = clock / 1000.0;

        switch (line.getType()) {
        case tonaria::LINE_GLOBAL_COMMENT:
            appendEvent(events, EVENT_COMMENT, t, 0, textAfterMarker(line.getToken(0), 2));
            break;
        case tonaria::LINE_BIBLIOGRAPHIC:
            appendEvent(events, EVENT_BIBLIOGRAPHIC, t, 0, textAfterMarker(line.getToken(0), 3));
            break;
        case tonaria::LINE_INTERPRETATION:
            interpretationEvents(line, i, t, events, tempo);
            break;
        case tonaria::LINE_MEASURE:
            if (noteDetails != nullptr && measureNumber(line.getToken(0)) >= 0) {
                measure = measureNumber(line.getToken(0));
            }
            if (showBarlines) {
                appendEvent(events, EVENT_MEASURE, t, measureNumber(line.getToken(0)), nullptr, 0.0, t);
            }
            break;
        case tonaria::LINE_DATA: {
            int fields = line.getFieldCount();
            for (int j = 0; j < fields; j++) {
                if (line.getExInterpNum(j) != KERN) {
                    continue;
                }
                const char* token = line.getToken(j);
                if (std::strcmp(token, ".") == 0) {
                    continue;
                }
                // The notes of a chord, k counting the pieces.
                tonaria::forEachSubtoken(token, note, [&](const char* sub, int k) {
                    // The tie marks, found while the piece is measured.
                    bool tieGoesOn = false;
                    bool tieStarts = false;
                    std::uint32_t hash = 0;
                    const char* p = sub;
                    for (; *p != '\0'; p++) {
                        tieGoesOn = tieGoesOn || *p == '_' || *p == ']';
                        tieStarts = tieStarts || *p == '[';
                        hash = (hash << 5) + hash + static_cast<unsigned char>(*p);
                    }
                    // A tie continuation or end sounds as part of the note
                    // that began the tie.
                    if (tieGoesOn) {
                        return;
                    }
                    std::size_t length = static_cast<std::size_t>(p - sub);
                    const NoteCache::Entry* known = notes.find(sub, length, hash);
                    NoteCache::Entry converted;
                    if (known == nullptr) {
                        NoteCache::fill(converted, sub);
                        known = &converted;
                    }
                    // Only a tie start sounds longer than it is written.
                    double duration = tieStarts ? score.getTiedDuration(i, j, k) : known->duration;
                    int key = known->key;
                    // No note letter: nothing an instrument could play.
                    if (known->noLetter) {
                        return;
                    }
                    if (pitchClassOutput) {
                        key %= 12;
                    }
                    if (key < 0) {
                        return;  // a rest
                    }
                    int track = line.getPrimaryTrack(j);
                    EventRecord on{.kind = EVENT_NOTE_ON,
                                   .value = track,
                                   .time = t,
                                   .text = nullptr,
                                   .data1 = static_cast<double>(key),
                                   .data2 = 64.0,
                                   .sequence = static_cast<double>(eventCounter)};
                    if (noteDetails != nullptr) {
                        noteDetails->push_back(NoteDetail{.event = events.getSize(),
                                                          .line = i,
                                                          .field = j,
                                                          .subtoken = k,
                                                          .measure = measure,
                                                          .onsetQ = static_cast<float>(line.getAbsBeat()),
                                                          .durationQ = static_cast<float>(duration),
                                                          .beat = static_cast<float>(line.getBeat()),
                                                          .spine = line.getSpineInfo(j),
                                                          .token = token});
                    }
                    events.append(on);
                    EventRecord off = on;
                    off.kind = EVENT_NOTE_OFF;
                    off.time = (duration * 60000.0 / tempo + clock) / 1000.0;
                    events.append(off);
                    eventCounter++;
                });
            }
            break;
        }
        default:
            break;
        }
        previousTempo = tempo;
    }
}

}  // namespace kernevents
