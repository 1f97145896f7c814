/*
 * Turns the durations and tempos of a score's lines into start times, and works out the time of a
 * position from them. Both constructors set starts_ and hand build() two small readers, so one
 * body serves plain vectors and a score alike. build() lists the sounding lines, tries exact sums
 * and, when those fail, starts over in doubles. A query finds its line with soundingLineAt(), then
 * counts on from a stored time by the formula path_ calls for.
 */
#include "tonaria/analysis/ExactClock.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/foundation/LargePages.h"

namespace tonaria {

ExactClock::ExactClock(const std::vector<Rational>& durations, const std::vector<double>& tempos)
{
    if (durations.size() != tempos.size()) {
        fatal(Stream::Error, "Error: ", durations.size(), " line durations but ", tempos.size(), " tempos");
    }
    auto starts = std::make_shared<std::vector<Rational>>(durations.size());
    MaybeRational start;
    for (std::size_t i = 0; i < durations.size(); i++) {
        // Tested before the sum is stored, so an overflow from adding the last duration goes
        // unreported: no line starts there.
        if (!start.valid()) {
            // Only durations that no analysis gives add up past 64 bits.
            fatal(Stream::Error, "Error: exact position does not fit in 64-bit fractions on line ", i + 1);
        }
        (*starts)[i] = start.value();
        start += durations[i];
    }
    starts_ = std::move(starts);
    build(
        durations.size(), [&](std::size_t i) -> const Rational& { return durations[i]; },
        [&](std::size_t i) { return tempos[i]; });
}

ExactClock::ExactClock(const HumdrumScore& score, const Array<double>& tempos)
{
    // Read from the score where they are: a copy of every line's start and
    // duration would cost as much memory as the clock itself.
    starts_ = score.getNumLines() > 0 ? score.getExactAbsBeats() : std::make_shared<const std::vector<Rational>>();
    // A line past the end of tempos reads as 0.0, which buildExact() refuses, so too short an
    // array puts the whole score on the double path.
    const int given = tempos.getSize();
    build(
        static_cast<std::size_t>(score.getNumLines()),
        [&](std::size_t i) -> const Rational& { return score.getExactDuration(static_cast<int>(i)); },
        [&](std::size_t i) { return static_cast<int>(i) < given ? tempos[static_cast<int>(i)] : 0.0; });
}

template <class Durations, class Tempos>
void ExactClock::build(std::size_t count, const Durations& duration, const Tempos& tempo)
{
    soundingFrom_.reserve(count);
    // The advice needs the buffer at its final address: reserve() comes first, and at most count
    // entries are pushed, so it does not move.
    adviseLargePages(soundingFrom_.data(), count * sizeof(int));
    sounding_.reserve(count);
    adviseLargePages(sounding_.data(), count * sizeof(int));
    for (std::size_t i = 0; i < count; i++) {
        // Noted before the line itself is pushed, so a sounding line points at itself and a silent
        // one at the next that sounds. Durations 0, 1, 0, 2 give sounding_ 1, 3 and soundingFrom_
        // 0, 0, 1, 1; silent lines at the end get the list's end.
        soundingFrom_.push_back(static_cast<int>(sounding_.size()));
        if (duration(i) > Rational()) {
            sounding_.push_back(static_cast<int>(i));
        }
    }
    if (!buildExact(count, duration, tempo)) {
        path_ = Path::Double;
        // The failed attempt may have filled these in part. New vectors also give the memory back,
        // which clear() would not; lineSeconds_ stays, as buildDouble() overwrites it all.
        tempoOf_ = std::vector<int>();
        secondsPerQuarter_ = std::vector<Rational>();
        spanLine_ = std::vector<int>();
        spanSeconds_ = std::vector<Rational>();
        buildDouble(count, duration, tempo);
    }
}

template <class Durations, class Tempos>
bool ExactClock::buildExact(std::size_t count, const Durations& duration, const Tempos& tempos)
{
    resizeOnLargePages(tempoOf_, count);
    resizeOnLargePages(lineSeconds_, count);
    MaybeRational seconds;
    // Tempos change a few times a score: 60 / tempo is worked out once a
    // change.
    double tempo = 0.0;
    MaybeRational perQuarter = MaybeRational::none();
    for (std::size_t i = 0; i < count; i++) {
        // The first line opens a span whatever its tempo. A NaN equals nothing, so it also gets in
        // here and is refused below.
        if (i == 0 || !(tempos(i) == tempo)) {
            tempo = tempos(i);
            if (tempo == 0.0 || !std::isfinite(tempo)) {
                return false;
            }
            perQuarter = MaybeRational(60) / MaybeRational(Rational::fromDouble(tempo));
            if (perQuarter.valid() && seconds.valid()) {
                secondsPerQuarter_.push_back(perQuarter.value());
                spanLine_.push_back(static_cast<int>(i));
                spanSeconds_.push_back(seconds.value());
            }
        }
        if (!seconds.valid() || !perQuarter.valid()) {
            return false;
        }
        tempoOf_[i] = static_cast<int>(secondsPerQuarter_.size()) - 1;
        lineSeconds_[i] = seconds.value().toDouble();
        const Rational& length = duration(i);
        if (!length.isZero()) {
            seconds += length * perQuarter;
        }
    }
    return true;
}

template <class Durations, class Tempos>
void ExactClock::buildDouble(std::size_t count, const Durations& duration, const Tempos& tempo)
{
    lineSeconds_.resize(count);
    milliseconds_.resize(count);
    tempos_.resize(count);
    double milliseconds = 0.0;
    for (std::size_t i = 0; i < count; i++) {
        tempos_[i] = tempo(i);
        if (i >= 1) {
            // A line starts when the one before it ends, so the previous duration and tempo count:
            // one quarter at 120 adds 60000 / 120 = 500 ms.
            milliseconds += duration(i - 1).toDouble() * 60000.0 / tempos_[i - 1];
        }
        milliseconds_[i] = milliseconds;
        lineSeconds_[i] = milliseconds / 1000.0;
    }
}

double ExactClock::lineSeconds(int line) const
{
    if (line < 0 || line >= lineCount()) {
        fatal(Stream::Error, "Error: line index ", line, " out of range 0..", lineCount() - 1);
    }
    return lineSeconds_[static_cast<std::size_t>(line)];
}

int ExactClock::soundingLineAt(const Rational& position, int fromLine) const
{
    if (sounding_.empty()) {
        return -1;
    }
    // The last sounding line that starts at or before the position (the
    // starts of the sounding lines rise strictly), else the first one.
    const std::vector<Rational>& starts = *starts_;
    auto startsAfter = [&starts](const Rational& p, int line) { return p < starts[static_cast<std::size_t>(line)]; };
    const auto begin = sounding_.begin();
    const auto end = sounding_.end();
    // The table gives the place at once for a line of the score. Otherwise the search is by line
    // number: a negative fromLine gives the first sounding line, one too large gives end.
    auto low = fromLine >= 0 && fromLine < lineCount()
                   ? begin + soundingFrom_[static_cast<std::size_t>(fromLine)]
                   : std::lower_bound(begin, end, fromLine);
    // The search began too late for this position, or no line sounds from fromLine on, so the
    // answer lies before low.
    if (low == end || startsAfter(position, *low)) {
        const auto after = std::upper_bound(begin, low, position, startsAfter);
        return after == begin ? sounding_.front() : *std::prev(after);
    }
    // *low starts at or before the position: gallop on while lines do.
    std::ptrdiff_t step = 1;
    // low stays on lines that start at or before the position while the step doubles. From index 0
    // towards a position in index 5 of a long list, low goes to 1, then 3; index 7 starts too
    // late, which leaves 4 to 6 to search.
    while (end - low > step && !startsAfter(position, *(low + step))) {
        low += step;
        step *= 2;
    }
    const auto limit = end - low > step ? low + step : end;
    return *std::prev(std::upper_bound(low + 1, limit, position, startsAfter));
}

double ExactClock::seconds(const Rational& position, int fromLine) const
{
    const int found = soundingLineAt(position, fromLine);
    if (found < 0) {
        // Nothing sounds: the position is at the start, in its first line.
        if (lineCount() == 0) {
            return 0.0;
        }
        return lineSeconds(0);
    }
    const std::size_t line = static_cast<std::size_t>(found);
    const std::vector<Rational>& starts = *starts_;
    if (path_ == Path::Exact && position == starts[line]) {
        // Where most notes end: at the start of a line, whose time is known.
        return lineSeconds_[line];
    }
    if (path_ == Path::Exact) {
        const std::size_t span = static_cast<std::size_t>(tempoOf_[line]);
        const Rational& perQuarter = secondsPerQuarter_[span];
        // Counted from the start of the tempo span, whose exact time is stored; the line's own is
        // kept only rounded. At 1/2 second per quarter, in a span from quarter 8 at 4 seconds,
        // quarter 11 falls at 4 + 3 x 1/2 = 5.5 seconds.
        const MaybeRational time =
            spanSeconds_[span] +
            (MaybeRational(position) - starts[static_cast<std::size_t>(spanLine_[span])]) * perQuarter;
        if (time.valid()) {
            return time.value().toDouble();
        }
        // A position the score's own sums fit but this one does not (one
        // far from every line): in doubles from its line's start.
        const MaybeRational part = MaybeRational(position) - starts[line];
        const double quarters = part.valid() ? part.value().toDouble()
                                             : position.toDouble() - starts[line].toDouble();
        return lineSeconds_[line] + quarters * perQuarter.toDouble();
    }
    const MaybeRational part = MaybeRational(position) - starts[line];
    // Subtracted as fractions where that fits, so two large positions close together lose nothing
    // before the conversion to double.
    const double quarters =
        part.valid() ? part.value().toDouble() : position.toDouble() - starts[line].toDouble();
    return (milliseconds_[line] + quarters * 60000.0 / tempos_[line]) / 1000.0;
}

}  // namespace tonaria
