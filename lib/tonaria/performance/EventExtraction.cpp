#include "tonaria/performance/EventExtraction.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tonaria/foundation/LargePages.h"
#include "tonaria/performance/NoteRows.h"
#include "tonaria/analysis/Dynamics.h"
#include "tonaria/analysis/ExactClock.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/analysis/SubtokenScan.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/EnumerationDatum.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/foundation/Rational.h"
#include "tonaria/humdrum/HumdrumLine.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"
#include "tonaria/humdrum/Markings.h"
#include "tonaria/humdrum/Subtokens.h"

namespace tonaria {

namespace {

using tonaria::DynArray;
using tonaria::HumdrumLine;
using tonaria::isDigit;
using tonaria::KERN_INTERPRETATION;
using tonaria::MusicConvert;

void appendEvent(DynArray<EventRecord>& events, int& counter, int kind, double time, int value,
                 const char* text = nullptr, double data1 = 0.0, double data2 = 0.0)
{
    events.append(EventRecord{.kind = kind,
                              .value = value,
                              .time = time,
                              .text = text,
                              .data1 = data1,
                              .data2 = data2,
                              .sequence = static_cast<double>(counter)});
    counter++;
}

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

// The tempo in force, and where it was set for messages (no line: the
// default tempo).
struct Tempo {
    double quartersPerMinute;
    int lineIndex = -1;
    const char* token = nullptr;
};

// Times are milliseconds in a double: a tempo so slow that a time leaves
// its range would list "inf" and events out of order, so it is an error
// naming the tempo.
void checkTimeFinite(double milliseconds, const Tempo& tempo, int lineIndex)
{
    if (std::isfinite(milliseconds)) {
        return;
    }
    if (tempo.token != nullptr) {
        tonaria::fatal(tonaria::Stream::Error, "Error: tempo too small on line ", tempo.lineIndex + 1,
                       ": ", tempo.token);
    }
    tonaria::fatal(tonaria::Stream::Error, "Error: default tempo too small for the times on line ",
                   lineIndex + 1, ": ", tempo.quartersPerMinute);
}

// The conductor's markings that a **kern field of an interpretation line
// gives: its meter and key designation (the line's first of each: seen
// tells which were found already), its instrument name, the beginning of
// its spine.
struct FieldMarkingsSeen {
    bool meter = false;
    bool key = false;
};

void addFieldMarkings(const HumdrumLine& line, int field, int lineIndex, double quarters, FieldMarkingsSeen& seen,
                      std::vector<ScoreMarking>& out)
{
    auto add = [&](ScoreMarking::Kind kind, long long top, long long bottom, const char* text) {
        out.push_back(ScoreMarking{.kind = kind,
                                   .event = -1,
                                   .line = lineIndex,
                                   .top = top,
                                   .bottom = bottom,
                                   .text = text,
                                   .quarters = quarters});
    };
    const char* token = line.getToken(field);
    long long top = 0;
    long long bottom = 0;
    if (!seen.meter && tonaria::readMeterMarking(token, tonaria::MeterText::Strict, top, bottom)) {
        add(ScoreMarking::Kind::Meter, top, bottom, nullptr);
        seen.meter = true;
    }
    std::optional<tonaria::KeyDesignation> key;
    if (!seen.key && (key = tonaria::readKeyDesignation(token))) {
        add(ScoreMarking::Kind::KeyDesignation, key->minor ? 1 : 0, 0, nullptr);
        seen.key = true;
    }
    if (const char* name = tonaria::instrumentName(token)) {
        add(ScoreMarking::Kind::InstrumentName, line.getPrimaryTrack(field), 0, name);
    }
    // The fields here are **kern already: this is the spine's beginning.
    if (tonaria::isExclusiveInterpretation(token)) {
        add(ScoreMarking::Kind::KernSpine, line.getPrimaryTrack(field), 0, nullptr);
    }
}

// The tempo marking a line sets: its first **kern *MM, with its token.
// The one rule for the walk's tempo and for the clock the dynamics run
// ahead of it.
struct TempoMarking {
    double quartersPerMinute;
    const char* token;
};

std::optional<TempoMarking> tempoMarkingOf(const HumdrumLine& line, int field)
{
    if (line.getExInterpNum(field) != KERN_INTERPRETATION) {
        return std::nullopt;
    }
    const char* token = line.getToken(field);
    std::optional<double> tempo = tonaria::readTempoMarking(token);
    if (!tempo) {
        return std::nullopt;
    }
    return TempoMarking{*tempo, token};
}

std::optional<TempoMarking> lineTempo(const HumdrumLine& line)
{
    if (line.getType() != tonaria::LINE_INTERPRETATION) {
        return std::nullopt;
    }
    int fields = line.getFieldCount();
    for (int j = 0; j < fields; j++) {
        if (std::optional<TempoMarking> marking = tempoMarkingOf(line, j)) {
            return marking;
        }
    }
    return std::nullopt;
}

// An instrument of the line, kept until the line's key signature and tempo
// are listed before it.
struct LineInstrument {
    const char* code;
    int track;
};

// The interpretation events of a line, in one pass over its fields: the
// first key signature and the first tempo, then every instrument, each from
// **kern spines only. A tempo found becomes the current one, from this line
// on. The fields' instruments wait in the caller's list (reused from line to
// line).
void interpretationEvents(const HumdrumLine& line, int lineIndex, double t,
                          DynArray<EventRecord>& events, int& counter, Tempo& currentTempo,
                          std::vector<LineInstrument>& instruments, std::vector<ScoreMarking>* fieldMarkings,
                          double quarters)
{
    instruments.clear();
    FieldMarkingsSeen seen;
    std::optional<long long> keyCount;
    std::optional<TempoMarking> tempo;
    int fields = line.getFieldCount();
    for (int j = 0; j < fields; j++) {
        if (line.getExInterpNum(j) != KERN_INTERPRETATION) {
            continue;
        }
        const char* token = line.getToken(j);
        if (!keyCount && tonaria::isKeySignature(token)) {
            // Two characters per accidental between "*k[" and "]".
            long long count = (static_cast<long long>(std::strlen(token)) - 4) / 2;
            keyCount = std::strchr(token, '-') != nullptr ? -count : count;
        }
        if (!tempo && (tempo = tempoMarkingOf(line, j))) {
            if (tempo->quartersPerMinute == 0.0) {
                // Every later time would be a division by zero.
                tonaria::fatal(tonaria::Stream::Error, "Error: tempo of zero on line ", lineIndex + 1, ": ",
                               token);
            }
            if (std::isinf(tempo->quartersPerMinute)) {
                // Every later time would be zero: all notes at once.
                tonaria::fatal(tonaria::Stream::Error, "Error: tempo too large on line ", lineIndex + 1,
                               ": ", token);
            }
        }
        if (const char* code = tonaria::instrumentCode(token)) {
            instruments.push_back(LineInstrument{code, line.getPrimaryTrack(j)});
        }
        if (fieldMarkings != nullptr) {
            addFieldMarkings(line, j, lineIndex, quarters, seen, *fieldMarkings);
        }
    }
    if (keyCount) {
        appendEvent(events, counter, EVENT_KEY_SIGNATURE, t, static_cast<int>(*keyCount));
    }
    if (tempo) {
        appendEvent(events, counter, EVENT_TEMPO, t, 0, nullptr, 0.0, tempo->quartersPerMinute);
        currentTempo = {tempo->quartersPerMinute, lineIndex, tempo->token};
    }
    for (const LineInstrument& instrument : instruments) {
        appendEvent(events, counter, EVENT_INSTRUMENT, t, 0, instrument.code,
                    static_cast<double>(instrument.track), t);
    }
}

// Whether a chord piece sounds nothing by its text alone: a tie
// continuation or end ('_', ']') sounds as part of the note that began the
// tie, and a piece whose first note letter is a rest's 'r' is a rest. Read
// one character at a time, so that the event bound and the extraction apply
// the one rule, each in its own single pass.
class SilenceReader {
public:
    void see(char c)
    {
        // Bitwise, not short-circuit: no branch per character.
        tieGoesOn_ |= (c == '_') | (c == ']');
        if (!letterSeen_) {
            char lower = static_cast<char>(c | 0x20);
            letterSeen_ = (lower >= 'a' && lower <= 'g') || lower == 'r';
            rest_ = lower == 'r';
        }
    }
    bool silent() const { return tieGoesOn_ || rest_; }

private:
    bool tieGoesOn_ = false;
    bool rest_ = false;
    bool letterSeen_ = false;
};

// What the text of one chord piece tells before any conversion.
struct PieceMarks {
    std::size_t length = 0;
    std::uint32_t hash = 0;
    // A tie start: it sounds longer than it is written.
    bool tieStarts = false;
    // Sounds no note, whatever its conversion says.
    bool silent = false;
};

// One pass over a NUL-terminated piece: its length is found on the way.
PieceMarks readPieceMarks(const char* piece)
{
    PieceMarks marks;
    SilenceReader silence;
    const char* p = piece;
    for (; *p != '\0'; p++) {
        silence.see(*p);
        marks.tieStarts |= *p == '[';
        marks.hash = (marks.hash << 5) + marks.hash + static_cast<unsigned char>(*p);
    }
    marks.length = static_cast<std::size_t>(p - piece);
    marks.silent = silence.silent();
    return marks;
}

// At least as many notes as the field's token can sound, found cheaply:
// the pieces the extraction does not skip as silent by their text alone.
long long soundingNoteBound(const char* token)
{
    if (tonaria::isNullToken(token)) {
        return 0;
    }
    long long notes = 0;
    tonaria::forEachPiece(token, ' ', [&](std::string_view piece) {
        SilenceReader silence;
        for (char c : piece) {
            silence.see(c);
        }
        notes += silence.silent() ? 0 : 1;
        return true;
    });
    return notes;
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
                if (line.getExInterpNum(j) != KERN_INTERPRETATION) {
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

    // exact: also the exact durations, for exact times.
    explicit NoteCache(bool exact) : exact_(exact) {}

    struct Entry {
        double duration = 0.0;
        // Under exact times; none where it does not fit in 64 bits. Beside
        // it, it rounded to a double.
        std::optional<tonaria::Rational> exactDuration;
        double exactDouble = 0.0;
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
            fill(entry, text, exact_);
            entry.length = static_cast<std::uint8_t>(length);
            std::memcpy(entry.text, text, length);
        }
        return &entry;
    }

    static void fill(Entry& entry, const char* text, bool exact)
    {
        entry.duration = MusicConvert::durationFromKern(text);
        if (exact) {
            entry.exactDuration = MusicConvert::exactDurationFromKern(text);
            entry.exactDouble = entry.exactDuration ? entry.exactDuration->toDouble() : 0.0;
        }
        entry.key = MusicConvert::keyNumberFromKern(text);
        entry.noLetter = entry.key == tonaria::KEY_NUMBER_NO_LETTER &&
                         MusicConvert::base40FromKern(text) == tonaria::ENUM_NONE;
    }

private:
    bool exact_;
    static constexpr int INDEX_BITS = 12;
    std::vector<Entry> entries_ = std::vector<Entry>(std::size_t(1) << INDEX_BITS);
};

// The exact duration of a note that starts no tie; fatal, naming the line,
// where it does not fit in 64-bit fractions.
tonaria::Rational exactNoteDuration(const NoteCache::Entry& note, int lineIndex)
{
    if (!note.exactDuration) {
        tonaria::fatal(tonaria::Stream::Error, "Error: exact duration does not fit in 64-bit fractions on line ",
                       lineIndex + 1);
    }
    return *note.exactDuration;
}

// Where a note that starts at start and sounds for duration ends, exactly;
// fatal, naming the line, where that does not fit.
tonaria::Rational exactEnd(const tonaria::Rational& start, const tonaria::Rational& duration, int lineIndex)
{
    std::optional<tonaria::Rational> end = tonaria::Rational::add(start, duration);
    if (!end) {
        tonaria::fatal(tonaria::Stream::Error, "Error: exact position does not fit in 64-bit fractions on line ",
                       lineIndex + 1);
    }
    return *end;
}

// The exact onset and beat of the line in hand as doubles, rounded once a
// line rather than once a note of it.
class ExactLinePosition {
public:
    double onset(const tonaria::HumdrumScore& score, int line)
    {
        update(score, line);
        return onset_;
    }
    double beat(const tonaria::HumdrumScore& score, int line)
    {
        update(score, line);
        return beat_;
    }

private:
    void update(const tonaria::HumdrumScore& score, int line)
    {
        if (line != line_) {
            onset_ = score.getExactAbsBeatAsDouble(line);
            beat_ = score.getExactBeat(line).toDouble();
            line_ = line;
        }
    }
    int line_ = -1;
    double onset_ = 0.0;
    double beat_ = 0.0;
};

// The times at which the notes of the line in hand end, by their exact
// lengths: the notes of a chord, and of the staves that move together,
// mostly share a length, and an end costs a sum and a search of the clock.
class NoteEndTimes {
public:
    double seconds(const tonaria::ExactClock& clock, int line, const tonaria::Rational& length)
    {
        if (line != line_) {
            line_ = line;
            count_ = 0;
        }
        for (int k = 0; k < count_; k++) {
            if (lengths_[k] == length) {
                return times_[k];
            }
        }
        const double time = timeOf(clock, exactEnd(clock.lineStart(line), length, line), line);
        const int slot = count_ < SLOTS ? count_++ : next_++ % SLOTS;
        lengths_[slot] = length;
        times_[slot] = time;
        return time;
    }

private:
    // The time of an end by its position, for the notes of earlier lines
    // and other lengths that end at the same place (mostly the start of a
    // later line). A position has one time, whatever line asks.
    double timeOf(const tonaria::ExactClock& clock, const tonaria::Rational& position, int line)
    {
        const std::uint64_t key = static_cast<std::uint64_t>(position.numerator()) * 0x9E3779B97F4A7C15ULL ^
                                  static_cast<std::uint64_t>(position.denominator());
        Known& known = positions_[(key * 0xC2B2AE3D27D4EB4FULL) >> (64 - POSITION_BITS)];
        if (!known.used || !(known.position == position)) {
            known.position = position;
            known.time = clock.seconds(position, line);
            known.used = true;
        }
        return known.time;
    }

    static constexpr int SLOTS = 4;
    static constexpr int POSITION_BITS = 9;
    struct Known {
        tonaria::Rational position;
        double time = 0.0;
        bool used = false;
    };
    std::vector<Known> positions_ = std::vector<Known>(std::size_t(1) << POSITION_BITS);
    int line_ = -1;
    int count_ = 0;
    unsigned next_ = 0;
    tonaria::Rational lengths_[SLOTS];
    double times_[SLOTS] = {};
};

// The walk's clock: where the current line starts, in milliseconds and in
// quarter notes. The dynamics, which need the times of lines not reached
// yet, run the same clock ahead of the walk.
struct LineClock {
    double milliseconds = 0.0;
    double quarters = 0.0;

    // Past a line of this duration, at this tempo.
    void advance(double duration, double quartersPerMinute)
    {
        milliseconds += duration * 60000.0 / quartersPerMinute;
        quarters += duration;
    }
    double seconds() const { return milliseconds / 1000.0; }
};

// The time in seconds at which every line starts, by the walk's clock.
std::vector<double> lineStartSeconds(tonaria::HumdrumScore& score, double defaultTempo)
{
    std::vector<double> seconds(static_cast<std::size_t>(score.getNumLines()));
    LineClock clock;
    double tempo = defaultTempo;  // in force on the line before
    for (int i = 0; i < score.getNumLines(); i++) {
        if (i >= 1) {
            clock.advance(score[i - 1].getDuration(), tempo);
        }
        seconds[static_cast<std::size_t>(i)] = clock.seconds();
        if (std::optional<TempoMarking> marking = lineTempo(score[i])) {
            tempo = marking->quartersPerMinute;
        }
    }
    return seconds;
}

// The conductor's markings of a line whose events (if any) were appended
// from index firstEvent on: the events first, then the fields' markings.
void recordMarkings(int lineIndex, double quarters, int firstEvent, const DynArray<EventRecord>& events,
                    const std::vector<ScoreMarking>& fieldMarkings, ConductorDetails& conductor)
{
    for (int e = firstEvent; e < events.getSize(); e++) {
        conductor.markings.push_back(ScoreMarking{.kind = ScoreMarking::Kind::Event,
                                                  .event = e,
                                                  .line = lineIndex,
                                                  .top = 0,
                                                  .bottom = 0,
                                                  .text = nullptr,
                                                  .quarters = quarters});
    }
    conductor.markings.insert(conductor.markings.end(), fieldMarkings.begin(), fieldMarkings.end());
}

}  // namespace

std::optional<double> lineTempoMarking(const HumdrumLine& line)
{
    std::optional<TempoMarking> marking = lineTempo(line);
    return marking ? std::optional<double>(marking->quartersPerMinute) : std::nullopt;
}

std::vector<int> measureBeforeEachLine(const tonaria::HumdrumScore& score)
{
    std::vector<int> measures(static_cast<std::size_t>(score.getNumLines()));
    int measure = -1;
    for (int i = 0; i < score.getNumLines(); i++) {
        measures[static_cast<std::size_t>(i)] = measure;
        if (score[i].getType() == tonaria::LINE_MEASURE) {
            const int number = measureNumber(score[i].getToken(0));
            measure = number >= 0 ? number : measure;
        }
    }
    return measures;
}

void checkDefaultTempo(double value, std::string_view asWritten)
{
    if (!std::isfinite(value)) {
        tonaria::fatal(tonaria::Stream::Error, "Error: tempo is not a finite number: ", asWritten);
    }
    if (value == 0.0) {
        tonaria::fatal(tonaria::Stream::Output, "Error default tempo cannot be zero.");
    }
}

void extractEvents(tonaria::HumdrumScore& score, DynArray<EventRecord>& events,
                   const ExtractionSettings& settings, int& counter,
                   std::vector<NoteDetail>* noteDetails, ConductorDetails* conductor)
{
    // The tempo is followed line by line, as the tempo events are found,
    // rather than looked up in a table of every line's tempo.
    Tempo tempo{settings.defaultTempo};
    Tempo previousTempo = tempo;
    reserveEvents(score, events);
    std::optional<tonaria::DynamicsMap> dynamics;
    if (settings.dynamics) {
        dynamics.emplace(score, lineStartSeconds(score, settings.defaultTempo));
    }
    if (noteDetails != nullptr) {
        // One note for every NoteOn/NoteOff pair the list has room for.
        noteDetails->reserve(noteDetails->size() +
                             static_cast<std::size_t>(events.getAllocSize() - events.getSize()) / 2);
        adviseLargePages(noteDetails->data(), noteDetails->capacity() * sizeof(NoteDetail));
        if (conductor != nullptr) {
            conductor->noteLengths.reserve(noteDetails->capacity());
            adviseLargePages(conductor->noteLengths.data(), noteDetails->capacity() * sizeof(Rational));
        }
    }

    // A line's instruments and conductor markings, reused from line to line.
    std::vector<LineInstrument> instruments;
    std::vector<ScoreMarking> fieldMarkings;
    // One chord note at a time, reused so that notes cost no allocation.
    std::string note;
    const tonaria::ExactClock* exact = settings.clock;
    NoteCache notes(exact != nullptr);
    ExactLinePosition lineQ;
    NoteEndTimes endTimes;

    int measure = -1;  // for the note details: the last numbered barline
    LineClock clock;
    double previousDuration = 0.0;
    int lineCount = score.getNumLines();
    if (conductor != nullptr) {
        conductor->lineQuarters.reserve(conductor->lineQuarters.size() + static_cast<std::size_t>(lineCount));
        adviseLargePages(conductor->lineQuarters.data(), conductor->lineQuarters.capacity() * sizeof(double));
        conductor->lineFirstEvent.reserve(conductor->lineFirstEvent.size() + static_cast<std::size_t>(lineCount));
        adviseLargePages(conductor->lineFirstEvent.data(), conductor->lineFirstEvent.capacity() * sizeof(int));
    }
    for (int i = 0; i < lineCount; i++) {
        HumdrumLine& line = score[i];
        if (i >= 1) {
            clock.advance(previousDuration, previousTempo.quartersPerMinute);
            checkTimeFinite(clock.milliseconds, previousTempo, i);
        }
        previousDuration = line.getDuration();
        double t = exact != nullptr ? exact->lineSeconds(i) : clock.seconds();
        if (conductor != nullptr) {
            conductor->lineQuarters.push_back(clock.quarters);
        }
        const int firstEvent = events.getSize();
        if (conductor != nullptr) {
            conductor->lineFirstEvent.push_back(firstEvent);
        }

        switch (line.getType()) {
        case tonaria::LINE_GLOBAL_COMMENT:
            appendEvent(events, counter, EVENT_COMMENT, t, 0, textAfterMarker(line.getToken(0), 2));
            if (conductor != nullptr) {
                recordMarkings(i, clock.quarters, firstEvent, events, {}, *conductor);
            }
            break;
        case tonaria::LINE_BIBLIOGRAPHIC:
            appendEvent(events, counter, EVENT_BIBLIOGRAPHIC, t, 0, textAfterMarker(line.getToken(0), 3));
            if (conductor != nullptr) {
                recordMarkings(i, clock.quarters, firstEvent, events, {}, *conductor);
            }
            break;
        case tonaria::LINE_INTERPRETATION:
            fieldMarkings.clear();
            interpretationEvents(line, i, t, events, counter, tempo, instruments,
                                 conductor != nullptr ? &fieldMarkings : nullptr, clock.quarters);
            if (conductor != nullptr) {
                recordMarkings(i, clock.quarters, firstEvent, events, fieldMarkings, *conductor);
            }
            break;
        case tonaria::LINE_MEASURE: {
            const int number = measureNumber(line.getToken(0));
            if (number >= 0) {
                measure = number;
            }
            if (settings.barlines) {
                appendEvent(events, counter, EVENT_MEASURE, t, number, nullptr, 0.0, t);
            }
            break;
        }
        case tonaria::LINE_DATA: {
            int fields = line.getFieldCount();
            for (int j = 0; j < fields; j++) {
                if (line.getExInterpNum(j) != KERN_INTERPRETATION) {
                    continue;
                }
                const char* token = line.getToken(j);
                if (tonaria::isNullToken(token)) {
                    continue;
                }
                // The notes of a chord, k counting the pieces.
                tonaria::forEachSubtoken(token, note, [&](const char* sub, int k) {
                    PieceMarks marks = readPieceMarks(sub);
                    if (marks.silent) {
                        return;
                    }
                    const NoteCache::Entry* known = notes.find(sub, marks.length, marks.hash);
                    NoteCache::Entry converted;
                    if (known == nullptr) {
                        NoteCache::fill(converted, sub, exact != nullptr);
                        known = &converted;
                    }
                    int key = known->key;
                    // No note letter: nothing an instrument could play.
                    if (known->noLetter) {
                        return;
                    }
                    if (settings.pitchClass) {
                        key %= 12;
                    }
                    if (key < 0) {
                        return;  // a null piece
                    }
                    // Only a tie start sounds longer than it is written.
                    double duration = 0.0;
                    tonaria::Rational exactDuration;
                    if (exact != nullptr && marks.tieStarts) {
                        exactDuration = score.getExactTiedDuration(i, j, k);
                        duration = exactDuration.toDouble();
                    } else if (exact != nullptr) {
                        exactDuration = exactNoteDuration(*known, i);
                        duration = known->exactDouble;
                    } else {
                        duration = marks.tieStarts ? score.getTiedDuration(i, j, k) : known->duration;
                    }
                    int track = line.getPrimaryTrack(j);
                    EventRecord on{.kind = EVENT_NOTE_ON,
                                   .value = track,
                                   .time = t,
                                   .text = nullptr,
                                   .data1 = static_cast<double>(key),
                                   .data2 = 64.0,
                                   .sequence = static_cast<double>(counter)};
                    if (dynamics) {
                        on.data2 = dynamics->velocity(i, j);
                    }
                    if (noteDetails != nullptr) {
                        noteDetails->push_back(NoteDetail{.event = events.getSize(),
                                                          .offEvent = events.getSize() + 1,
                                                          .line = i,
                                                          .fileLine = i,
                                                          .field = j,
                                                          .subtoken = k,
                                                          .measure = measure,
                                                          .pass = 1,
                                                          .onsetQ = exact != nullptr
                                                                        ? lineQ.onset(score, i)
                                                                        : static_cast<float>(line.getAbsBeat()),
                                                          .durationQ = exact != nullptr
                                                                           ? duration
                                                                           : static_cast<float>(duration),
                                                          .beat = exact != nullptr
                                                                      ? lineQ.beat(score, i)
                                                                      : static_cast<float>(line.getBeat()),
                                                          .spine = line.getSpineInfo(j),
                                                          .token = token});
                        if (conductor != nullptr) {
                            conductor->noteLengths.push_back(exactDuration);
                        }
                    }
                    events.append(on);
                    EventRecord off = on;
                    off.kind = EVENT_NOTE_OFF;
                    if (exact != nullptr) {
                        off.time = endTimes.seconds(*exact, i, exactDuration);
                    } else {
                        double end = duration * 60000.0 / tempo.quartersPerMinute + clock.milliseconds;
                        checkTimeFinite(end, tempo, i);
                        off.time = end / 1000.0;
                    }
                    off.data2 = 64.0;
                    events.append(off);
                    counter++;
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

}  // namespace tonaria
