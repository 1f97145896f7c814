// Rhythm analysis: the duration of every line, the beat and absolute beat
// it starts on, the pickup and the finest grid the notes lie on.

#include "tonaria/analysis/HumdrumScore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/foundation/Rational.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"
#include "tonaria/humdrum/Markings.h"
#include "tonaria/humdrum/SpinePaths.h"

namespace tonaria {

namespace {

// Writes the values of one per-spine array, each after a tab.
void writeValues(std::ostringstream& out, const DynArray<double>& values)
{
    for (int k = 0; k < values.getSize(); k++) {
        out << '\t' << values[k];
    }
}

// A base rhythm as a rhythm number: "4" a quarter, "8" an eighth, "4." a
// dotted quarter (8/3, since a dot makes the note 3/2 as long). A text that
// does not begin with a number gives the quarter note; a number is taken
// as written.
struct BaseRhythm {
    double value = 4.0;
    // value / 4, exactly: a duration in quarter notes times this is one in
    // units of the base.
    Rational perQuarter = 1;
};

BaseRhythm readBaseRhythm(const char* base)
{
    char* end = nullptr;
    long value = std::strtol(base, &end, 10);
    if (end == base) {
        return BaseRhythm{};
    }
    const int number = static_cast<int>(value);
    if (std::strchr(base, '.') != nullptr) {
        return BaseRhythm{static_cast<double>(number) * 2.0 / 3.0, Rational(number, 6)};
    }
    return BaseRhythm{static_cast<double>(number), Rational(number, 4)};
}

// The walk's tolerance as an exact fraction.
constexpr std::int64_t TOLERANCE_DENOMINATOR = 200;
static_assert(BEAT_TOLERANCE == 1.0 / TOLERANCE_DENOMINATOR);

// Whether a and b lie closer together than the tolerance. Positions of a
// score are small fractions, whose cross products fit in 64 bits; others
// are compared through their difference.
bool withinTolerance(const Rational& a, const Rational& b, bool& holds)
{
    if (a == b) {
        return true;
    }
    // Below 2^30 the cross products and their difference fit in 64 bits;
    // the difference times 200 is taken in 128.
    constexpr std::int64_t LIMIT = std::int64_t(1) << 30;
    auto small = [](std::int64_t v) { return v > -LIMIT && v < LIMIT; };
    if (small(a.numerator()) && small(a.denominator()) && small(b.numerator()) && small(b.denominator())) {
        std::int64_t gap = a.numerator() * b.denominator() - b.numerator() * a.denominator();
        gap = gap < 0 ? -gap : gap;
        return static_cast<WideInt>(gap) * TOLERANCE_DENOMINATOR < a.denominator() * b.denominator();
    }
    const std::optional<Rational> gap = Rational::subtract(a, b);
    if (!gap) {
        holds = false;
        return false;
    }
    const Rational tolerance(1, TOLERANCE_DENOMINATOR);
    return *gap < tolerance && -tolerance < *gap;
}

// The exact state of one spine in the walk: the duration of its current
// note, where that note began and where it ends, in quarter notes from the
// start. The walk's running total of a spine is the time since start.
struct ExactSpine {
    Rational duration;
    Rational start;
    Rational end;
    // Its note ended where the line being measured starts: it starts again
    // from there, and its end waits for the line's token (or, without one,
    // is the same duration on).
    bool restarts = false;
};

// Euclid's remainder method; the operands may have wrapped to negative.
long long greatestCommonDivisor(long long a, long long b)
{
    while (b != 0) {
        long long t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// 32-bit two's-complement wrap, as the time base has always been computed
// in int; done explicitly so that an overflow is not undefined.
int wrap32(long long value)
{
    return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(value)));
}

int leastCommonMultiple(const std::vector<int>& numbers)
{
    if (numbers.empty()) {
        return 0;
    }
    int result = numbers[0];
    for (size_t i = 1; i < numbers.size(); i++) {
        long long v = numbers[i];
        int product = wrap32(static_cast<long long>(result) * v);
        // Not zero: every listed number is positive.
        long long divisor = greatestCommonDivisor(result, v);
        result = wrap32(static_cast<long long>(product) / divisor);
    }
    return result;
}

// The rhythm numbers met so far (a number dividing one already listed adds
// nothing): their least common multiple is the finest grid on which every
// note of the score starts.
class RhythmNumbers {
public:
    RhythmNumbers() { numbers.reserve(32); }

    void record(double duration)
    {
        // Most notes repeat a recent duration; a number once seen is either
        // in the list or divides one there, so it need not be looked at
        // again.
        for (double seen : recent) {
            if (seen == duration) {
                return;
            }
        }
        char text[KERN_RHYTHM_BUFFER_SIZE];
        MusicConvert::kernRhythmFromDuration(text, duration, 1);
        remember(duration);
        long long number = std::strtoll(text, nullptr, 10);
        // A grid finer than an int can count (a rhythm number in the
        // billions) says nothing useful about the score; it is left out.
        if (number <= 0 || number > INT_MAX) {
            return;
        }
        // Each dot halves the note value: "8." lies on a sixteenth grid.
        for (int p = static_cast<int>(std::strlen(text)) - 1; p >= 1; p--) {
            if (text[p] == '.') {
                number *= 2;
            }
        }
        if (number > INT_MAX) {
            return;
        }
        const int value = static_cast<int>(number);
        for (int e : numbers) {
            if (e % value == 0) {
                return;
            }
        }
        numbers.push_back(value);
    }

    const std::vector<int>& values() const { return numbers; }

private:
    void remember(double duration)
    {
        if (recent.size() < 16) {
            recent.push_back(duration);
        } else {
            recent[next] = duration;
            next = (next + 1) % recent.size();
        }
    }

    std::vector<int> numbers;
    std::vector<double> recent;
    size_t next = 0;
};

// One pass over a token: what the rhythm walk asks of it besides its
// duration, and the key under which its duration is cached. The reading of
// a rhythm looks only at digits, '%', '.' and ' ' and at where the runs of
// other characters (pitches, accidentals, marks) break them, so the key is
// the token with each such run made one 'x': "16fff" and "16cc#" share
// "16x", and every token with a key has the duration of its key.
struct TokenScan {
    static constexpr std::size_t kKeyLength = 24;

    explicit TokenScan(const char* token)
    {
        bool inRun = false;
        unsigned previous = 0;
        unsigned seen = 0;
        for (const char* p = token; *p != '\0'; p++) {
            const unsigned c = classOf(*p);
            if ((c & kRhythm) != 0) {
                put(*p);
                inRun = false;
            } else if (!inRun) {
                put('x');
                inRun = true;
            }
            seen |= c | (c & previous & kDash) << 1;
            previous = c;
        }
        hasP = (seen & kP) != 0;
        hasQ = (seen & kQ) != 0;
        hasDoubleDash = (seen & kDashDash) != 0;
    }

    static constexpr unsigned kRhythm = 1;
    static constexpr unsigned kP = 2;
    static constexpr unsigned kQ = 4;
    static constexpr unsigned kDash = 8;
    static constexpr unsigned kDashDash = 16;
    static unsigned classOf(char c)
    {
        if (isDigit(c) || c == '.' || c == ' ' || c == '%') {
            return kRhythm;
        }
        return c == 'P' ? kP : c == 'q' ? kQ : c == '-' ? kDash : 0;
    }

    void put(char c)
    {
        if (length < kKeyLength) {
            key[length] = c;
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        }
        length++;
    }

    char key[kKeyLength] = {};  // zeros after the key, so keys compare whole
    std::size_t length = 0;     // past kKeyLength: no key
    std::uint32_t hash = 2166136261u;
    bool hasP = false;
    bool hasQ = false;
    bool hasDoubleDash = false;
};

// Durations of **kern tokens by their keys: a score has a few dozen keys
// among its millions of notes. Each entry also knows whether its duration
// has gone into the rhythm numbers, where a second time changes nothing.
class KernDurations {
public:
    struct Entry {
        double duration = 0.0;
        MaybeRational exact;
        bool recorded = false;
        std::uint8_t length = 0xff;  // empty
        char key[TokenScan::kKeyLength] = {};
    };

    // The entry of the token, filled in if need be; null for a token too
    // long for a key.
    Entry* find(const char* token, const TokenScan& scan)
    {
        if (scan.length > TokenScan::kKeyLength) {
            return nullptr;
        }
        Entry& entry = entries[scan.hash & (kEntries - 1)];
        if (entry.length != scan.length ||
            std::memcmp(entry.key, scan.key, TokenScan::kKeyLength) != 0) {
            entry.duration = MusicConvert::durationFromKern(token);
            entry.exact = MusicConvert::exactDurationFromKern(token);
            entry.recorded = false;
            entry.length = static_cast<std::uint8_t>(scan.length);
            std::memcpy(entry.key, scan.key, TokenScan::kKeyLength);
        }
        return &entry;
    }

private:
    static constexpr std::size_t kEntries = 256;
    std::vector<Entry> entries = std::vector<Entry>(kEntries);
};

// Which fields carry rhythm (rhythmKindOf, kept per interpretation number:
// the name lookup it may need is the slow part), and the per-spine arrays as the spines split, join, exchange, end and begin.
class RhythmSpines {
public:
    RhythmKind kindOf(HumdrumLine& line, int field)
    {
        int number = line.getExInterpNum(field);
        if (number < 0 || number >= CACHE_LIMIT) {
            return lookUpKind(number, line, field);
        }
        size_t slot = static_cast<size_t>(number);
        if (slot >= kinds.size()) {
            kinds.resize(slot + 1, UNKNOWN);
        }
        if (kinds[slot] == UNKNOWN) {
            kinds[slot] = static_cast<signed char>(lookUpKind(number, line, field));
        }
        return static_cast<RhythmKind>(kinds[slot]);
    }

    bool carriesRhythm(HumdrumLine& line, int field)
    {
        return kindOf(line, field) != RhythmKind::None;
    }

    // The rhythm-bearing fields of a line, in order, and their kinds. The
    // lines between two spine changes share their spine row, so this is
    // worked out once per row rather than once per field of every line.
    struct Fields {
        std::vector<int> index;
        std::vector<RhythmKind> kind;
    };
    const Fields& fieldsOf(HumdrumLine& line)
    {
        if (line.getSpineRow().get() == cachedRow && line.getFieldCount() == cachedCount) {
            return cached;
        }
        return refresh(line);
    }

    // Rebuilds the per-spine arrays (doubles and exact states alike) for
    // the spines after an interpretation line with path indicators or new
    // exclusive interpretations; old entries move with their spines, and a
    // spine that begins here ("**kern" after "*+", or a new set of spines)
    // starts with nothing sounding, at now.
    void follow(HumdrumLine& line, DynArray<double>& durations, DynArray<double>& totals,
                std::vector<ExactSpine>& exactSpines, const Rational& now)
    {
        newDurations.clear();
        newTotals.clear();
        newExactSpines.clear();
        if (endsEverySpine(line)) {
            replace(durations, totals, exactSpines);
            return;
        }
        int k = 0;
        auto keep = [&](int old) {
            // An entry that does not exist is the array's own access error.
            const DynArray<double>& d = durations;
            const DynArray<double>& t = totals;
            newDurations.push_back(d[old]);
            newTotals.push_back(t[old]);
            // The checked access above makes old a valid index here too.
            newExactSpines.push_back(exactSpines[static_cast<size_t>(old)]);
        };
        forEachSpinePath(line, Exchanges::Paired, [&](const SpinePathStep& step) {
            const int f = step.field;
            switch (step.path) {
            case SpinePath::Exchange: {
                // The pair swaps places; only rhythm-bearing members have
                // entries, so a pair with one of them leaves the order of
                // the tracked spines as it was.
                bool left = carriesRhythm(line, f);
                bool right = step.width == 2 && carriesRhythm(line, f + 1);
                if (left && right) {
                    keep(k + 1);
                    keep(k);
                    k += 2;
                } else if (left || right) {
                    keep(k);
                    k += 1;
                }
                break;
            }
            case SpinePath::Join: {
                bool first = carriesRhythm(line, f);
                if (step.width == 1 && first) {
                    fatal(Stream::Output, "Error: single *v path indicator: ", line.getLine());
                }
                int tracked = 0;
                for (int g = f; g < f + step.width; g++) {
                    if (carriesRhythm(line, g)) {
                        tracked++;
                    }
                }
                // The joined spine continues the first one.
                if (first) {
                    keep(k);
                }
                k += tracked;
                break;
            }
            default:
                if (!carriesRhythm(line, f)) {
                    break;
                }
                if (step.path == SpinePath::Begin) {
                    newDurations.push_back(0.0);
                    newTotals.push_back(0.0);
                    newExactSpines.push_back(ExactSpine{Rational(), now, now});
                } else if (step.path == SpinePath::Split) {
                    keep(k);
                    keep(k);
                    k++;
                } else if (step.path == SpinePath::End) {
                    k++;
                } else {
                    // A spine that "*+" adds has no entry until its "**".
                    keep(k);
                    k++;
                }
                break;
            }
        });
        replace(durations, totals, exactSpines);
    }

private:
    static constexpr int CACHE_LIMIT = 65536;
    static constexpr signed char UNKNOWN = -1;

    const Fields& refresh(HumdrumLine& line)
    {
        const int count = line.getFieldCount();
        cached.index.clear();
        cached.kind.clear();
        for (int f = 0; f < count; f++) {
            RhythmKind kind = kindOf(line, f);
            if (kind != RhythmKind::None) {
                cached.index.push_back(f);
                cached.kind.push_back(kind);
            }
        }
        cachedRow = line.getSpineRow().get();
        cachedCount = count;
        return cached;
    }

    static RhythmKind lookUpKind(int number, HumdrumLine& line, int field)
    {
        return rhythmKindOf(number, [&] { return line.getExInterp(field); });
    }

    // Exactly sized and not growable, so that a data line with more
    // rhythm-bearing fields than tracked spines is an access error.
    void replace(DynArray<double>& durations, DynArray<double>& totals, std::vector<ExactSpine>& exactSpines)
    {
        exactSpines.swap(newExactSpines);
        const int size = static_cast<int>(newDurations.size());
        durations = DynArray<double>(size);
        totals = DynArray<double>(size);
        for (int k = 0; k < size; k++) {
            durations[k] = newDurations[static_cast<size_t>(k)];
            totals[k] = newTotals[static_cast<size_t>(k)];
        }
        durations.allowGrowth(false);
        totals.allowGrowth(false);
    }

    std::vector<signed char> kinds;
    // Valid for the one analysis this object serves, in which no row
    // changes or goes away.
    Fields cached;
    const SpineRow* cachedRow = nullptr;
    int cachedCount = -1;
    std::vector<double> newDurations;
    std::vector<double> newTotals;
    std::vector<ExactSpine> newExactSpines;
};

// The working state of one analysis run.
class RhythmWalk {
public:
    // Duration in quarter notes of a sounding data line: the time until
    // the earliest next event in any rhythm-bearing spine.
    double lineDuration(HumdrumLine& line, const RhythmSpines::Fields& fields)
    {
        nowIsLineEnd = false;
        DynArray<double>& durations = noteDurations;
        DynArray<double>& totals = runningTotals;
        // Both arrays always have one entry per tracked spine (they are
        // only ever replaced together), so the loops over every spine use
        // them directly.
        const int tracked = totals.getSize();
        double* duration = durations.getBase();
        double* total = totals.getBase();
        for (int k = 0; k < tracked; k++) {
            // The spine's previous note has run its course, so a new token
            // may begin there. (Selects rather than branches: which spines
            // end here follows no pattern.)
            total[k] = std::fabs(total[k] - duration[k]) < BEAT_TOLERANCE ? 0.0 : total[k];
        }
        const bool exact = exactHolds;
        if (exact) {
            // The same rule on the exact values: the running total is within
            // the tolerance of the duration where now is within it of the
            // end; the note then starts again from now.
            for (ExactSpine& spine : exactSpines) {
                if (withinTolerance(now, spine.end, exactHolds)) {
                    spine.start = now;
                    spine.restarts = true;
                }
            }
        }

        int spine = 0;
        const int rhythmFields = static_cast<int>(fields.index.size());
        for (int r = 0; r < rhythmFields; r++) {
            const int f = fields.index[static_cast<size_t>(r)];
            const char* token = line.getToken(f);
            if (isNullToken(token)) {
                spine++;
                continue;
            }
            // A field beyond the tracked spines is the array's own error.
            double& value = durations[spine];
            const TokenScan scan(token);
            bool recorded = false;
            // Set only while the exact values hold; the checked access to
            // durations above makes spine a valid index of theirs.
            MaybeRational exactValue;
            if (fields.kind[static_cast<size_t>(r)] == RhythmKind::Kern) {
                KernDurations::Entry* entry = kernDurations.find(token, scan);
                // Grace notes and appoggiaturas take no time.
                if (scan.hasP || scan.hasQ) {
                    value = 0.0;
                } else if (entry != nullptr) {
                    value = entry->duration;
                    exactValue = entry->exact;
                    recorded = entry->recorded;
                    entry->recorded = true;
                } else {
                    value = MusicConvert::durationFromKern(token);
                    if (exact) {
                        exactValue = MusicConvert::exactDurationFromKern(token);
                    }
                }
            } else {
                value = MusicConvert::durationFromKoto(token);
                if (scan.hasQ) {
                    value = 0.0;
                } else if (exact) {
                    exactValue = MusicConvert::exactDurationFromKoto(token);
                }
            }
            if (value != 0.0 && !recorded) {
                rhythmNumbers.record(value);
            }
            if (total[spine] > -BEAT_TOLERANCE && total[spine] < 0.0) {
                total[spine] = 0.0;
            }
            // (A running total below zero never arises on exact values.)
            if (exact) {
                ExactSpine& state = exactSpines[static_cast<size_t>(spine)];
                if (!exactValue.valid()) {
                    exactHolds = false;
                } else {
                    state.duration = exactValue.value();
                    state.end = checked(Rational::add(state.start, state.duration));
                    state.restarts = false;
                }
            }
            if (scan.hasDoubleDash && total[spine] != 0.0) {
                rhythmErrorInSpine(line, f);
            }
            spine++;
        }
        if (tracked != spine) {
            warn(Stream::Error, "Error: spine count has changed");
        }

        if (exact) {
            for (ExactSpine& state : exactSpines) {
                if (state.restarts) {
                    state.end = checked(Rational::add(state.start, state.duration));
                    state.restarts = false;
                }
            }
        }

        double least = 99999999.0;
        for (int k = 0; k < tracked; k++) {
            double remaining = duration[k] - total[k];
            if (remaining < -BEAT_TOLERANCE) {
                rhythmErrorInDuration(line, k, remaining);
            }
            remaining = remaining < 0.0 ? 0.0 : remaining;
            least = remaining < least ? remaining : least;
        }
        for (int k = 0; k < tracked; k++) {
            total[k] += least;
        }
        if (exact) {
            exactLeast = exactLineDuration();
        }
        return least;
    }

    // The exact values follow the same rule as the doubles until a fraction
    // overflows; from then on they are not computed.
    bool exactHolds = true;
    // The exact duration of the line lineDuration has just measured.
    MaybeRational exactLeast;
    // Where the line being measured starts, in quarter notes; once it is
    // measured, where it ends if nowIsLineEnd (now + exactLeast).
    Rational now;
    bool nowIsLineEnd = false;

    DynArray<double> noteDurations;
    DynArray<double> runningTotals;
    std::vector<ExactSpine> exactSpines;
    RhythmNumbers rhythmNumbers;
    KernDurations kernDurations;

private:
    Rational checked(const std::optional<Rational>& value)
    {
        if (!value) {
            exactHolds = false;
            return Rational();
        }
        return *value;
    }

    // The least remaining time of any spine (the earliest end after now),
    // by which every running total then advances; none (and the exact
    // values stop) once a fraction overflows. A remaining time below zero
    // is the doubles' error to report.
    MaybeRational exactLineDuration()
    {
        nowIsLineEnd = false;
        if (!exactHolds) {
            return MaybeRational::none();
        }
        if (exactSpines.empty()) {
            return Rational(99999999);
        }
        const Rational* earliest = &exactSpines.front().end;
        for (const ExactSpine& spine : exactSpines) {
            if (spine.end < *earliest) {
                earliest = &spine.end;
            }
        }
        if (*earliest <= now) {
            nowIsLineEnd = true;
            return Rational();
        }
        const Rational least = checked(Rational::subtract(*earliest, now));
        if (!exactHolds) {
            return MaybeRational::none();
        }
        // now + (earliest - now), exactly.
        now = *earliest;
        nowIsLineEnd = true;
        return least;
    }

    [[noreturn]] void rhythmErrorInSpine(HumdrumLine& line, int field)
    {
        std::ostringstream out;
        out << "Error in rhythm on line: " << line.getLineNumber() << '\n';
        out << "Error on line: " << line.getLineNumber() << ": problem with rhythm in spine "
            << field + 1 << '\n';
        out << '\n' << '\t' << line.getLine() << '\n';
        out << 'D';
        writeValues(out, noteDurations);
        out << '\n' << "RT";
        writeValues(out, runningTotals);
        fatal(Stream::Output, std::string_view(out.str()));
    }

    [[noreturn]] void rhythmErrorInDuration(HumdrumLine& line, int spine, double remaining)
    {
        std::ostringstream out;
        out << "Error on line: " << line.getLineNumber() << ": problem with rhythm in **kern spine "
            << spine + 1 << '\n';
        out << "Line min duration is measured to be: " << remaining << '\n';
        out << "Durations on this line: " << '\n';
        writeValues(out, noteDurations);
        out << '\n' << "Running total of durations from previous rhythm: " << '\n';
        writeValues(out, runningTotals);
        fatal(Stream::Output, std::string_view(out.str()));
    }

};

// A data line starts nothing when every rhythm-bearing field repeats ".".
bool isNullRhythmLine(HumdrumLine& line, const RhythmSpines::Fields& fields)
{
    for (int f : fields.index) {
        const char* token = line.getToken(f);
        if (!isNullToken(token)) {
            return false;
        }
    }
    return true;
}

// The measure length in force on each line, kept as the lines where it is
// set: a score changes meter a handful of times in millions of lines.
class MeasureLengths {
public:
    // From line on (until a later set), the length is value (exact: exact).
    void set(int line, double value, MaybeRational exact) { changes.push_back({line, value, exact}); }

    double at(int line) const
    {
        const Change* change = find(line);
        return change == nullptr ? 0.0 : change->value;
    }
    MaybeRational exactAt(int line) const
    {
        const Change* change = find(line);
        return change == nullptr ? MaybeRational() : change->exact;
    }

private:
    struct Change {
        int line;
        double value;
        MaybeRational exact;
    };
    const Change* find(int line) const
    {
        auto after = std::upper_bound(changes.begin(), changes.end(), line,
                                      [](int l, const Change& c) { return l < c.line; });
        return after == changes.begin() ? nullptr : &*std::prev(after);
    }
    std::vector<Change> changes;
};

// After the walk a barline's beat is one more than the length of the
// measure it closes. This pass makes it that length, gives the notes of a
// pickup the beats they would have in a full measure, and joins two short
// measures that together make a full one (as around a repeat sign). Beats
// are compared exactly: they are the stored floats (or the exact
// fractions), and a measure counts as complete only when it adds up to the
// meter. Beats gives the beats, durations and measure lengths of one kind
// (FloatBeats, ExactBeats) and the pickup's length, -1 while unknown.
template <typename Beats>
void correctBarlineBeats(Beats& beats, const std::vector<int>& barlines)
{
    using Value = typename Beats::Value;
    const Value one = 1;
    const Value unknown = -1;
    Value& pickupDuration = beats.pickup;
    int last = -1;
    bool lastWasShort = false;
    for (const int i : barlines) {
        const Value measure = beats.measure(i);
        const Value beat = beats.beat(i);
        if (last < 0) {
            last = i;
            beats.setBeat(i, beat - one);
            const Value length = beats.beat(i);
            if (pickupDuration == unknown) {
                pickupDuration = length;
            }
            if (length < measure) {
                Value sum = 0;
                for (int p = i - 1; p >= 0; p--) {
                    if (beats.isInterpretation(p)) {
                        break;
                    }
                    sum += beats.duration(p);
                    beats.setBeat(p, beats.measure(p) - sum + one);
                }
            }
            continue;
        }
        if (beat == measure + one) {
            if (pickupDuration == unknown) {
                pickupDuration = 0;
            }
            beats.setBeat(i, beat - one);
            lastWasShort = false;
            last = i;
        } else if (beat < measure + one) {
            beats.setBeat(i, beat - one);
            const Value length = beats.beat(i);
            if (pickupDuration == unknown) {
                pickupDuration = length;
            }
            const Value previous = beats.beat(last);
            if (lastWasShort && length + previous == measure) {
                for (int p = last + 1; p < i; p++) {
                    beats.setBeat(p, beats.beat(p) + previous);
                }
            }
            lastWasShort = true;
            last = i;
        }
        // An overfull measure is left as it is.
    }
}

// The stored floats of the lines (what the listing and every reader of the
// beats so far see).
struct FloatBeats {
    using Value = double;
    HumdrumScore& score;
    const MeasureLengths& measures;
    double& pickup;

    double beat(int i) const { return score[i].getBeat(); }
    void setBeat(int i, double value) { score[i].setBeat(value); }
    double duration(int i) const { return score[i].getDuration(); }
    double measure(int i) const { return measures.at(i); }
    bool isInterpretation(int i) const { return score[i].getType() == LINE_INTERPRETATION; }
};


// The exact fractions of the lines, beside the stored floats: once one
// overflows the rest are not computed, and the first line concerned is
// kept for the message.
struct ExactBeats {
    using Value = MaybeRational;
    detail::ExactLineTimes& times;
    const MeasureLengths& measures;
    const HumdrumScore& score;
    MaybeRational pickup = -1;

    // Whether the exact values are asked for and have not overflowed.
    bool holds() const { return times.failedLine < 0 && !times.starts.empty(); }
    void fail(int i)
    {
        if (times.failedLine < 0 || i < times.failedLine) {
            times.failedLine = i;
        }
    }
    void set(std::vector<Rational>& slots, int i, const MaybeRational& value)
    {
        if (value.valid()) {
            slots[static_cast<size_t>(i)] = value.value();
        } else {
            fail(i);
        }
    }
    MaybeRational beat(int i) const { return times.beats[static_cast<size_t>(i)]; }
    void setBeat(int i, const MaybeRational& value) { set(times.beats, i, value); }
    MaybeRational duration(int i) const { return times.durations[static_cast<size_t>(i)]; }
    MaybeRational start(int i) const { return times.starts[static_cast<size_t>(i)]; }
    MaybeRational measure(int i) const { return measures.exactAt(i); }
    bool isInterpretation(int i) const { return score[i].getType() == LINE_INTERPRETATION; }
};

// The walk over the lines: each line gets its duration and passes its
// beats on to the next one, as floats in the lines and as exact fractions
// in the exact times.
class RhythmAnalysis {
public:
    RhythmAnalysis(const char* base, const HumdrumScore& score, detail::ExactLineTimes& times)
        : baseGiven(base != nullptr && base[0] != '\0'),
          rhythm(baseGiven ? readBaseRhythm(base) : BaseRhythm{}),
          exact{times, measureLengths, score}
    {
        walk.exactHolds = exact.holds();
    }

    // Comments, records and empty lines take no time; the next line starts
    // where this one does, and this one has no beat.
    void untimedLine(int index, HumdrumLine& line, HumdrumLine* next)
    {
        takesNoTime(index, line, next);
        line.setBeat(0.0);
        if (exact.holds()) {
            exact.setBeat(index, 0);
        }
    }

    // A line that takes no time: the next line starts where it starts, on
    // its beat.
    void takesNoTime(int index, HumdrumLine& line, HumdrumLine* next)
    {
        line.setDuration(0.0);
        if (next != nullptr) {
            next->setAbsBeat(line.getAbsBeat());
            next->setBeat(line.getBeat());
        }
        if (exact.holds()) {
            passOn(index, next, 0, exact.beat(index));
        }
    }

    void dataLine(int index, HumdrumLine& line, HumdrumLine* next)
    {
        const RhythmSpines::Fields& fields = spines.fieldsOf(line);
        if (isNullRhythmLine(line, fields)) {
            // Nothing starts here, so the line takes no time and keeps the
            // beat it was given.
            takesNoTime(index, line, next);
            return;
        }
        walk.exactHolds = walk.exactHolds && exact.holds();
        const Rational from = walk.now;
        double duration = walk.lineDuration(line, fields) * rhythm.value * 0.25;
        line.setDuration(duration);
        const bool first = !firstDataSeen;
        if (first) {
            firstDataSeen = true;
            line.setBeat(1.0);
        }
        if (next != nullptr) {
            next->setAbsBeat(line.getAbsBeat() + duration);
            next->setBeat(line.getBeat() + duration);
        }
        if (!walk.exactHolds) {
            exact.fail(index);
        }
        if (exact.holds()) {
            const MaybeRational exactDuration = walk.exactLeast * rhythm.perQuarter;
            if (first) {
                exact.setBeat(index, 1);
            }
            // In quarter notes, a walk that stood at the line's start now
            // stands where it ends: the next start needs no sum.
            const bool known = walk.nowIsLineEnd && rhythm.perQuarter == Rational(1) && exact.start(index) == from;
            passOn(index, next, exactDuration, exact.beat(index) + exactDuration,
                   known ? MaybeRational(walk.now) : exact.start(index) + exactDuration);
        }
    }

    void barline(int index, HumdrumLine& line, HumdrumLine* next)
    {
        barlines.push_back(index);
        line.setDuration(0.0);
        if (next != nullptr) {
            next->setAbsBeat(line.getAbsBeat());
            next->setBeat(1.0);
        }
        if (exact.holds()) {
            passOn(index, next, 0, 1);
        }
    }

    void interpretation(int index, HumdrumLine& line, HumdrumLine* next)
    {
        takesNoTime(index, line, next);
        const bool exclusive = line.hasExclusiveInterpretation();
        if (!exclusiveSeen && exclusive) {
            exclusiveSeen = true;
        } else {
            readMeter(index, line);
        }
        if (exclusive || line.hasPathIndicator()) {
            spines.follow(line, walk.noteDurations, walk.runningTotals, walk.exactSpines, walk.now);
            if (endsEverySpine(line)) {
                // A new set of spines starts its first measure afresh.
                firstDataSeen = false;
            }
        }
        line.setBeat(0.0);
        if (exact.holds()) {
            exact.setBeat(index, 0);
        }
    }

    // The barline pass, on the floats and then on the exact fractions.
    void correctBarlines(HumdrumScore& score, double& pickupDuration)
    {
        FloatBeats floats{score, measureLengths, pickupDuration};
        correctBarlineBeats(floats, barlines);
        if (exact.holds()) {
            correctBarlineBeats(exact, barlines);
        }
    }

    const std::vector<int>& rhythmNumbers() const { return walk.rhythmNumbers.values(); }

private:
    // The line lasts duration; the next one starts where it ends, on
    // nextBeat.
    void passOn(int index, HumdrumLine* next, const MaybeRational& duration, const MaybeRational& nextBeat)
    {
        passOn(index, next, duration, nextBeat, exact.start(index) + duration);
    }
    // The same, where the next line's start (this one's plus its duration)
    // is known.
    void passOn(int index, HumdrumLine* next, const MaybeRational& duration, const MaybeRational& nextBeat,
                const MaybeRational& nextStart)
    {
        exact.set(exact.times.durations, index, duration);
        if (next != nullptr) {
            exact.set(exact.times.starts, index + 1, nextStart);
            exact.set(exact.times.beats, index + 1, nextBeat);
        }
    }

    // A meter in the first field sets the measure length from this line on.
    void readMeter(int index, HumdrumLine& line)
    {
        long long numerator = 0;
        long long denominator = 0;
        // "*M4" or "*M3/0" leaves the meter in force alone.
        if (line.getFieldCount() == 0 ||
            !readMeterMarking(line.getToken(0), MeterText::Loose, numerator, denominator)) {
            return;
        }
        const double top = static_cast<double>(numerator);
        const double bottom = static_cast<double>(denominator);
        if (baseGiven) {
            measureLengths.set(index, top * 4.0 / bottom,
                               Rational::make(static_cast<WideInt>(numerator) * 4, denominator));
        } else {
            // Without a base the meter's own unit counts: in 6/8 a measure
            // is six eighth notes.
            measureLengths.set(index, top, Rational(numerator));
            rhythm.value = bottom;
            rhythm.perQuarter = Rational(denominator, 4);
        }
    }

    const bool baseGiven;
    BaseRhythm rhythm;
    bool exclusiveSeen = false;
    bool firstDataSeen = false;
    MeasureLengths measureLengths;
    std::vector<int> barlines;
    RhythmSpines spines;
    RhythmWalk walk;
    ExactBeats exact;
};

}  // namespace

void HumdrumScore::analyzeRhythm(const char* base, int debug, RhythmPrecision precision)
{
    minTimeBase = 0;
    dropTieIndex();
    const int count = getNumLines();
    const bool wantExact = precision == RhythmPrecision::WithExact;
    auto exact = std::make_shared<detail::ExactLineTimes>(wantExact ? count : 0);
    RhythmAnalysis analysis(base, *this, *exact);
    // Walked with an iterator: the lines are visited in order, and each
    // also sets the start of the next.
    auto here = lines.begin();
    for (int i = 0; i < count; i++, ++here) {
        if (debug != 0) {
            std::cout << "processing line " << i + 1 << " of input ..." << '\n';
        }
        HumdrumLine& line = *here;
        HumdrumLine* next = i + 1 < count ? &*std::next(here) : nullptr;
        switch (line.getType()) {
        case LINE_EMPTY:
        case LINE_GLOBAL_COMMENT:
        case LINE_BIBLIOGRAPHIC:
        case LINE_LOCAL_COMMENT:
            analysis.untimedLine(i, line, next);
            break;
        case LINE_DATA:
            analysis.dataLine(i, line, next);
            break;
        case LINE_MEASURE:
            analysis.barline(i, line, next);
            break;
        case LINE_INTERPRETATION:
            analysis.interpretation(i, line, next);
            break;
        default:
            fatal(Stream::Error, "Error on line ", i + 1, " of input");
        }
    }
    analysis.correctBarlines(*this, pickupDuration);
    minTimeBase = leastCommonMultiple(analysis.rhythmNumbers());
    if (wantExact) {
        exactTimes = std::move(exact);
    } else {
        exactTimes.reset();
    }
    rhythmAnalyzed = 1;
}

}  // namespace tonaria
