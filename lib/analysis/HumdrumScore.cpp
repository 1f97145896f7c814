#include "analysis/HumdrumScore.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

#include "convert/MusicConvert.h"
#include "foundation/Fatal.h"

namespace tonaria {

namespace {

// Two times closer than this are the same moment: line durations are
// stored as floats and dotted or tuplet values do not add up exactly.
constexpr double TOLERANCE = 0.005;

bool isExactly(const char* token, const char* text)
{
    return std::strcmp(token, text) == 0;
}

bool everyFieldIs(HumdrumLine& line, const char* text)
{
    for (int f = 0; f < line.getFieldCount(); f++) {
        if (!isExactly(line.getToken(f), text)) {
            return false;
        }
    }
    return true;
}

// Writes the values of one per-spine array, each after a tab.
void writeValues(std::ostringstream& out, const DynArray<double>& values)
{
    for (int k = 0; k < values.getSize(); k++) {
        out << '\t' << values[k];
    }
}

// Reads a base rhythm as a rhythm number: "4" a quarter, "8" an eighth,
// "4." a dotted quarter (8/3, since a dot makes the note 3/2 as long). A
// text that does not begin with a number gives the quarter note; a number
// is taken as written.
double readBaseRhythm(const char* base)
{
    char* end = nullptr;
    long value = std::strtol(base, &end, 10);
    if (end == base) {
        return 4.0;
    }
    double rhythm = static_cast<double>(static_cast<int>(value));
    if (std::strchr(base, '.') != nullptr) {
        rhythm = rhythm * 2.0 / 3.0;
    }
    return rhythm;
}

// A meter token "*M3/4" in the first field: its numerator and denominator.
// Only a token with a '/' and a nonzero denominator counts, so that "*M4"
// or "*M3/0" leaves the meter in force alone.
bool readMeterToken(const char* token, double& top, double& bottom)
{
    if (token[0] == '\0' || token[1] != 'M' ||
        !std::isdigit(static_cast<unsigned char>(token[2]))) {
        return false;
    }
    long numerator = std::strtol(token + 2, nullptr, 10);
    const char* slash = std::strchr(token, '/');
    if (slash == nullptr) {
        return false;
    }
    char* denominatorEnd = nullptr;
    long denominator = std::strtol(slash + 1, &denominatorEnd, 10);
    if (denominatorEnd == slash + 1 || denominator == 0) {
        return false;
    }
    top = static_cast<double>(numerator);
    bottom = static_cast<double>(denominator);
    return true;
}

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

enum class RhythmKind { None, Kern, Koto };

// Which fields carry rhythm (**kern by number, **koto by name), and the
// per-spine arrays as the spines split, join, exchange, end and begin.
class RhythmSpines {
public:
    RhythmKind kindOf(HumdrumLine& line, int field)
    {
        int number = line.getExInterpNum(field);
        if (number == KERN_NUMBER) {
            return RhythmKind::Kern;
        }
        if (number < 0 || number >= CACHE_LIMIT) {
            return nameKind(line, field);
        }
        size_t slot = static_cast<size_t>(number);
        if (slot >= kinds.size()) {
            kinds.resize(slot + 1, UNKNOWN);
        }
        if (kinds[slot] == UNKNOWN) {
            kinds[slot] = static_cast<signed char>(nameKind(line, field));
        }
        return static_cast<RhythmKind>(kinds[slot]);
    }

    bool carriesRhythm(HumdrumLine& line, int field)
    {
        return kindOf(line, field) != RhythmKind::None;
    }

    // Rebuilds both arrays for the spines after an interpretation line with
    // path indicators or new exclusive interpretations; old entries move
    // with their spines, and a spine that begins here ("**kern" after "*+",
    // or a new set of spines) starts with nothing sounding.
    void follow(HumdrumLine& line, DynArray<double>& durations, DynArray<double>& totals)
    {
        const int fieldCount = line.getFieldCount();
        newDurations.clear();
        newTotals.clear();
        if (everyFieldIs(line, "*-")) {
            replace(durations, totals);
            return;
        }
        int k = 0;
        auto keep = [&](int old) {
            // An entry that does not exist is the array's own access error.
            const DynArray<double>& d = durations;
            const DynArray<double>& t = totals;
            newDurations.push_back(d[old]);
            newTotals.push_back(t[old]);
        };
        int f = 0;
        while (f < fieldCount) {
            const char* token = line.getToken(f);
            if (isExactly(token, "*x")) {
                // The pair swaps places; only rhythm-bearing members have
                // entries, so a pair with one of them leaves the order of
                // the tracked spines as it was.
                bool left = carriesRhythm(line, f);
                bool right = f + 1 < fieldCount && carriesRhythm(line, f + 1);
                if (left && right) {
                    keep(k + 1);
                    keep(k);
                    k += 2;
                } else if (left || right) {
                    keep(k);
                    k += 1;
                }
                f += 2;
                continue;
            }
            if (isExactly(token, "*v")) {
                int run = 1;
                while (f + run < fieldCount && isExactly(line.getToken(f + run), "*v")) {
                    run++;
                }
                bool first = carriesRhythm(line, f);
                if (run == 1 && first) {
                    fatal(Stream::Output, "Error: single *v path indicator: ", line.getLine());
                }
                int tracked = 0;
                for (int g = f; g < f + run; g++) {
                    if (carriesRhythm(line, g)) {
                        tracked++;
                    }
                }
                // The joined spine continues the first one.
                if (first) {
                    keep(k);
                }
                k += tracked;
                f += run;
                continue;
            }
            if (!carriesRhythm(line, f)) {
                f++;
                continue;
            }
            if (token[0] == '*' && token[1] == '*') {
                newDurations.push_back(0.0);
                newTotals.push_back(0.0);
            } else if (isExactly(token, "*^")) {
                keep(k);
                keep(k);
                k++;
            } else if (isExactly(token, "*-")) {
                k++;
            } else {
                keep(k);
                k++;
            }
            f++;
        }
        replace(durations, totals);
    }

private:
    static constexpr int KERN_NUMBER = 1;
    static constexpr int CACHE_LIMIT = 65536;
    static constexpr signed char UNKNOWN = -1;

    static RhythmKind nameKind(HumdrumLine& line, int field)
    {
        return isExactly(line.getExInterp(field), "**koto") ? RhythmKind::Koto : RhythmKind::None;
    }

    // Exactly sized and not growable, so that a data line with more
    // rhythm-bearing fields than tracked spines is an access error.
    void replace(DynArray<double>& durations, DynArray<double>& totals)
    {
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
    std::vector<double> newDurations;
    std::vector<double> newTotals;
};

// The working state of one analysis run.
class RhythmWalk {
public:
    explicit RhythmWalk(RhythmSpines& spines) : spines(spines) {}

    // Duration in quarter notes of a sounding data line: the time until
    // the earliest next event in any rhythm-bearing spine.
    double lineDuration(HumdrumLine& line)
    {
        DynArray<double>& durations = noteDurations;
        DynArray<double>& totals = runningTotals;
        for (int k = 0; k < totals.getSize(); k++) {
            // The spine's previous note has run its course, so a new token
            // may begin there.
            if (std::fabs(totals[k] - durations[k]) < TOLERANCE) {
                totals[k] = 0.0;
            }
        }

        int spine = 0;
        int fieldCount = line.getFieldCount();
        for (int f = 0; f < fieldCount; f++) {
            RhythmKind kind = spines.kindOf(line, f);
            if (kind == RhythmKind::None) {
                continue;
            }
            const char* token = line.getToken(f);
            if (isExactly(token, ".")) {
                spine++;
                continue;
            }
            double& duration = durations[spine];
            if (kind == RhythmKind::Kern) {
                duration = MusicConvert::durationFromKern(token);
                // Grace notes and appoggiaturas take no time.
                if (std::strchr(token, 'P') != nullptr || std::strchr(token, 'q') != nullptr) {
                    duration = 0.0;
                }
            } else {
                duration = MusicConvert::durationFromKoto(token);
                if (std::strchr(token, 'q') != nullptr) {
                    duration = 0.0;
                }
            }
            if (duration != 0.0) {
                rhythmNumbers.record(duration);
            }
            if (totals[spine] > -TOLERANCE && totals[spine] < 0.0) {
                totals[spine] = 0.0;
            }
            if (std::strstr(token, "--") != nullptr && totals[spine] != 0.0) {
                rhythmErrorInSpine(line, f);
            }
            spine++;
        }
        if (totals.getSize() != spine) {
            std::cerr << "Error: spine count has changed" << std::endl;
        }

        double least = 99999999.0;
        for (int k = 0; k < durations.getSize(); k++) {
            double remaining = durations[k] - totals[k];
            if (remaining < -TOLERANCE) {
                rhythmErrorInDuration(line, k, remaining);
            }
            if (remaining < 0.0) {
                remaining = 0.0;
            }
            if (remaining < least) {
                least = remaining;
            }
        }
        for (int k = 0; k < totals.getSize(); k++) {
            totals[k] += least;
        }
        return least;
    }

    DynArray<double> noteDurations;
    DynArray<double> runningTotals;
    RhythmNumbers rhythmNumbers;

private:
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

    RhythmSpines& spines;
};

// A data line starts nothing when every rhythm-bearing field repeats ".".
bool isNullRhythmLine(HumdrumLine& line, RhythmSpines& spines)
{
    for (int f = 0; f < line.getFieldCount(); f++) {
        if (spines.kindOf(line, f) != RhythmKind::None && !isExactly(line.getToken(f), ".")) {
            return false;
        }
    }
    return true;
}

// After the walk a barline's beat is one more than the length of the
// measure it closes. This pass makes it that length, gives the notes of a
// pickup the beats they would have in a full measure, and joins two short
// measures that together make a full one (as around a repeat sign). Beats
// are compared exactly: they are the stored floats, and a measure counts as
// complete only when it adds up to the meter.
void correctBarlineBeats(HumdrumScore& score, const std::vector<double>& measureLengths,
                         double& pickupDuration)
{
    const int count = score.getNumLines();
    int last = -1;
    bool lastWasShort = false;
    for (int i = 0; i < count; i++) {
        HumdrumLine& bar = score[i];
        if (bar.getType() != LINE_MEASURE) {
            continue;
        }
        const double measure = measureLengths[static_cast<size_t>(i)];
        const double beat = bar.getBeat();
        if (last < 0) {
            last = i;
            bar.setBeat(beat - 1.0);
            const double length = bar.getBeat();
            if (pickupDuration == -1.0) {
                pickupDuration = length;
            }
            if (length < measure) {
                double sum = 0.0;
                for (int p = i - 1; p >= 0; p--) {
                    HumdrumLine& before = score[p];
                    if (before.getType() == LINE_INTERPRETATION) {
                        break;
                    }
                    sum += before.getDuration();
                    before.setBeat(measureLengths[static_cast<size_t>(p)] - sum + 1.0);
                }
            }
            continue;
        }
        if (beat == measure + 1.0) {
            if (pickupDuration == -1.0) {
                pickupDuration = 0.0;
            }
            bar.setBeat(beat - 1.0);
            lastWasShort = false;
            last = i;
        } else if (beat < measure + 1.0) {
            bar.setBeat(beat - 1.0);
            const double length = bar.getBeat();
            if (pickupDuration == -1.0) {
                pickupDuration = length;
            }
            const double previous = score[last].getBeat();
            if (lastWasShort && length + previous == measure) {
                for (int p = last + 1; p < i; p++) {
                    score[p].setBeat(score[p].getBeat() + previous);
                }
            }
            lastWasShort = true;
            last = i;
        }
        // An overfull measure is left as it is.
    }
}

}  // namespace

HumdrumScore::HumdrumScore() = default;

HumdrumScore::HumdrumScore(const HumdrumFileBasic& other) : HumdrumFileBasic(other) {}

HumdrumScore::HumdrumScore(const HumdrumScore& other) : HumdrumFileBasic(other) {}

HumdrumScore::HumdrumScore(const char* fileName) : HumdrumFileBasic(fileName) {}

HumdrumScore::~HumdrumScore()
{
    clear();
}

HumdrumScore& HumdrumScore::operator=(const HumdrumScore& other)
{
    if (this == &other) {
        return *this;
    }
    HumdrumFileBasic::operator=(other);
    rhythmAnalyzed = other.rhythmAnalyzed;
    dropTieIndex();
    return *this;
}

void HumdrumScore::read(const char* fileName)
{
    rhythmAnalyzed = 0;
    dropTieIndex();
    HumdrumFileBasic::read(fileName);
}

void HumdrumScore::read(std::istream& input)
{
    // Resetting before the base call matters if reading throws partway: the score is then already
    // marked as not analysed.
    rhythmAnalyzed = 0;
    dropTieIndex();
    HumdrumFileBasic::read(input);
}

void HumdrumScore::appendLine(const char* text)
{
    rhythmAnalyzed = 0;
    dropTieIndex();
    HumdrumFileBasic::appendLine(text);
}

void HumdrumScore::appendLine(const HumdrumLine& line)
{
    rhythmAnalyzed = 0;
    dropTieIndex();
    HumdrumFileBasic::appendLine(line);
}

void HumdrumScore::appendLine(const HumdrumLine* line)
{
    rhythmAnalyzed = 0;
    dropTieIndex();
    HumdrumFileBasic::appendLine(line);
}

void HumdrumScore::clear()
{
    rhythmAnalyzed = 0;
    pickupDuration = -1.0;
    dropTieIndex();
    HumdrumFileBasic::clear();
}

HumdrumScore HumdrumScore::extractField(int index) const
{
    return HumdrumScore(HumdrumFileBasic::extractField(index));
}

int HumdrumScore::isRhythmAnalyzed() const
{
    return rhythmAnalyzed;
}

double HumdrumScore::getDuration(int index) const
{
    return (*this)[index].getDuration();
}

double HumdrumScore::getBeat(int index) const
{
    return (*this)[index].getBeat();
}

double HumdrumScore::getAbsBeat(int index) const
{
    return (*this)[index].getAbsBeat();
}

double HumdrumScore::getTotalDuration() const
{
    int count = getNumLines();
    if (count == 0) {
        return 0.0;
    }
    // Start beat of the last line, without that line's own duration, rounded to four decimals:
    // 2.66667 becomes 26667.2 after scaling and adding 0.5, then 2.6667.
    return std::trunc(getAbsBeat(count - 1) * 10000.0 + 0.5) / 10000.0;
}

int HumdrumScore::getMinTimeBase() const
{
    return minTimeBase;
}

double HumdrumScore::getPickupDuration() const
{
    return pickupDuration;
}

double HumdrumScore::getPickupDur() const
{
    return pickupDuration;
}

int HumdrumScore::getLineAtBeat(double beat) const
{
    int count = getNumLines();
    for (int i = 1; i < count - 1; i++) {
        double here = getAbsBeat(i);
        if (beat <= here + TOLERANCE && beat > getAbsBeat(i - 1) - TOLERANCE) {
            return i;
        }
        if (beat > here + TOLERANCE && beat < getAbsBeat(i + 1) - TOLERANCE) {
            return i;
        }
    }
    return count - 1;
}

void HumdrumScore::analyzeRhythm(const char* base, int debug)
{
    minTimeBase = 0;
    dropTieIndex();
    HumdrumScore& score = *this;
    const int count = getNumLines();
    std::vector<double> measureLengths(static_cast<size_t>(count), 0.0);

    const bool baseGiven = base != nullptr && base[0] != '\0';
    double rhythm = baseGiven ? readBaseRhythm(base) : 4.0;
    double measure = 0.0;
    bool exclusiveSeen = false;
    bool firstDataSeen = false;

    RhythmSpines spines;
    RhythmWalk walk(spines);

    for (int i = 0; i < count; i++) {
        if (debug != 0) {
            std::cout << "processing line " << i + 1 << " of input ..." << '\n';
        }
        HumdrumLine& line = score[i];
        const bool hasNext = i + 1 < count;
        switch (line.getType()) {
        case LINE_EMPTY:
        case LINE_GLOBAL_COMMENT:
        case LINE_BIBLIOGRAPHIC:
        case LINE_LOCAL_COMMENT:
            line.setDuration(0.0);
            if (hasNext) {
                score[i + 1].setAbsBeat(line.getAbsBeat());
                score[i + 1].setBeat(line.getBeat());
            }
            line.setBeat(0.0);
            break;
        case LINE_DATA:
            if (isNullRhythmLine(line, spines)) {
                // Nothing starts here, so the line takes no time and keeps
                // the beat it was given.
                line.setDuration(0.0);
                if (hasNext) {
                    score[i + 1].setAbsBeat(line.getAbsBeat());
                    score[i + 1].setBeat(line.getBeat());
                }
            } else {
                double duration = walk.lineDuration(line) * rhythm * 0.25;
                line.setDuration(duration);
                if (!firstDataSeen) {
                    firstDataSeen = true;
                    line.setBeat(1.0);
                }
                if (hasNext) {
                    score[i + 1].setAbsBeat(line.getAbsBeat() + duration);
                    score[i + 1].setBeat(line.getBeat() + duration);
                }
            }
            break;
        case LINE_MEASURE:
            line.setDuration(0.0);
            if (hasNext) {
                score[i + 1].setAbsBeat(line.getAbsBeat());
                score[i + 1].setBeat(1.0);
            }
            break;
        case LINE_INTERPRETATION: {
            line.setDuration(0.0);
            if (hasNext) {
                score[i + 1].setAbsBeat(line.getAbsBeat());
                score[i + 1].setBeat(line.getBeat());
            }
            const bool exclusive = line.hasExclusiveInterpretation();
            if (!exclusiveSeen && exclusive) {
                exclusiveSeen = true;
            } else {
                double top = 0.0;
                double bottom = 0.0;
                if (line.getFieldCount() > 0 && readMeterToken(line.getToken(0), top, bottom)) {
                    if (baseGiven) {
                        measure = top * 4.0 / bottom;
                    } else {
                        // Without a base the meter's own unit counts: in
                        // 6/8 a measure is six eighth notes.
                        measure = top;
                        rhythm = bottom;
                    }
                }
            }
            if (exclusive || line.hasPathIndicator()) {
                spines.follow(line, walk.noteDurations, walk.runningTotals);
                if (everyFieldIs(line, "*-")) {
                    // A new set of spines starts its first measure afresh.
                    firstDataSeen = false;
                }
            }
            line.setBeat(0.0);
            break;
        }
        default:
            fatal(Stream::Error, "Error on line ", i + 1, " of input");
        }
        measureLengths[static_cast<size_t>(i)] = measure;
    }

    correctBarlineBeats(score, measureLengths, pickupDuration);
    minTimeBase = leastCommonMultiple(walk.rhythmNumbers.values());
    rhythmAnalyzed = 1;
}

}  // namespace tonaria
