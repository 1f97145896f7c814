#include "tonaria/analysis/ExactClock.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/foundation/Fatal.h"

namespace tonaria {

ExactClock::ExactClock(const std::vector<Rational>& durations, const std::vector<double>& tempos)
{
    build(durations, tempos);
}

ExactClock::ExactClock(const HumdrumScore& score, const Array<double>& tempos)
{
    const int count = score.getNumLines();
    std::vector<Rational> durations;
    durations.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++) {
        durations.push_back(score.getExactDuration(i));
    }
    std::vector<double> perLine(static_cast<std::size_t>(count));
    for (int i = 0; i < count && i < tempos.getSize(); i++) {
        perLine[static_cast<std::size_t>(i)] = tempos[i];
    }
    build(durations, perLine);
}

void ExactClock::build(const std::vector<Rational>& durations, const std::vector<double>& tempos)
{
    if (durations.size() != tempos.size()) {
        fatal(Stream::Error, "Error: ", durations.size(), " line durations but ", tempos.size(), " tempos");
    }
    const std::size_t count = durations.size();
    starts_.resize(count);
    MaybeRational start;
    for (std::size_t i = 0; i < count; i++) {
        if (!start.valid()) {
            // Only durations that no analysis gives add up past 64 bits.
            fatal(Stream::Error, "Error: exact position does not fit in 64-bit fractions on line ", i + 1);
        }
        starts_[i] = start.value();
        start += durations[i];
        if (durations[i] > Rational()) {
            sounding_.push_back(static_cast<int>(i));
        }
    }
    if (!buildExact(durations, tempos)) {
        path_ = Path::Double;
        exactSeconds_.clear();
        secondsPerQuarter_.clear();
        buildDouble(durations, tempos);
    }
}

bool ExactClock::buildExact(const std::vector<Rational>& durations, const std::vector<double>& tempos)
{
    const std::size_t count = durations.size();
    exactSeconds_.resize(count);
    secondsPerQuarter_.resize(count);
    lineSeconds_.resize(count);
    MaybeRational seconds;
    // Tempos change a few times a score: 60 / tempo is worked out once a
    // change.
    double tempo = 0.0;
    MaybeRational perQuarter = MaybeRational::none();
    for (std::size_t i = 0; i < count; i++) {
        if (i == 0 || !(tempos[i] == tempo)) {
            tempo = tempos[i];
            if (tempo == 0.0 || !std::isfinite(tempo)) {
                return false;
            }
            perQuarter = MaybeRational(60) / MaybeRational(Rational::fromDouble(tempo));
        }
        if (!seconds.valid() || !perQuarter.valid()) {
            return false;
        }
        exactSeconds_[i] = seconds.value();
        secondsPerQuarter_[i] = perQuarter.value();
        lineSeconds_[i] = seconds.value().toDouble();
        if (!durations[i].isZero()) {
            seconds += durations[i] * perQuarter;
        }
    }
    return true;
}

void ExactClock::buildDouble(const std::vector<Rational>& durations, const std::vector<double>& tempos)
{
    const std::size_t count = durations.size();
    lineSeconds_.resize(count);
    milliseconds_.resize(count);
    tempos_ = tempos;
    double milliseconds = 0.0;
    for (std::size_t i = 0; i < count; i++) {
        if (i >= 1) {
            milliseconds += durations[i - 1].toDouble() * 60000.0 / tempos[i - 1];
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

int ExactClock::soundingLineAt(const Rational& position) const
{
    if (sounding_.empty()) {
        return -1;
    }
    // The last sounding line that starts at or before the position.
    auto after = std::upper_bound(sounding_.begin(), sounding_.end(), position,
                                  [this](const Rational& p, int line) {
                                      return p < starts_[static_cast<std::size_t>(line)];
                                  });
    return after == sounding_.begin() ? sounding_.front() : *std::prev(after);
}

double ExactClock::seconds(const Rational& position) const
{
    const int found = soundingLineAt(position);
    if (found < 0) {
        // Nothing sounds: the position is at the start, in its first line.
        if (lineCount() == 0) {
            return 0.0;
        }
        return lineSeconds(0);
    }
    const std::size_t line = static_cast<std::size_t>(found);
    const MaybeRational part = MaybeRational(position) - starts_[line];
    if (path_ == Path::Exact) {
        const MaybeRational time = exactSeconds_[line] + part * secondsPerQuarter_[line];
        if (time.valid()) {
            return time.value().toDouble();
        }
        // A position the score's own sums fit but this one does not (one
        // far from every line): in doubles from its line's start.
        const double quarters = part.valid() ? part.value().toDouble()
                                             : position.toDouble() - starts_[line].toDouble();
        return lineSeconds_[line] + quarters * secondsPerQuarter_[line].toDouble();
    }
    const double quarters =
        part.valid() ? part.value().toDouble() : position.toDouble() - starts_[line].toDouble();
    return (milliseconds_[line] + quarters * 60000.0 / tempos_[line]) / 1000.0;
}

}  // namespace tonaria
