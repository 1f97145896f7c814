#ifndef TONARIA_ANALYSIS_EXACTCLOCK_H
#define TONARIA_ANALYSIS_EXACTCLOCK_H

#include <memory>
#include <vector>

#include "tonaria/foundation/Array.h"
#include "tonaria/foundation/Rational.h"

namespace tonaria {

class HumdrumScore;

// The time in seconds of any position of a performance, from the exact
// duration of every line (in quarter notes) and the tempo of every line (in
// quarter notes per minute). A line lasts its duration x 60 / its tempo,
// each tempo taken as the exact value of its double (72 is 72, 34.5 is
// 69/2); a time is the exact sum over the lines before it plus the part of
// its own line, rounded once to the nearest double, so no rounding piles
// up over a long score.
//
// Where a sum does not fit in 64-bit fractions (a tempo such as 72.3 is a
// binary fraction with a denominator of 2^46), and where a tempo is zero or
// not finite, the whole score's times are worked out in doubles instead, as
// milliseconds summed line by line; path() says which was taken.
class ExactClock {
public:
    enum class Path { Exact, Double };

    // One duration and one tempo per line, as many of each.
    ExactClock(const std::vector<Rational>& durations, const std::vector<double>& tempos);
    // The exact durations of an analysed score (fatal, naming the line,
    // when it has none) and its tempo per line (getTempoPerLine).
    ExactClock(const HumdrumScore& score, const Array<double>& tempos);

    Path path() const { return path_; }
    int lineCount() const { return static_cast<int>(starts_->size()); }

    // The time at which the line starts.
    double lineSeconds(int line) const;
    // The time of a position in quarter notes from the start: in the
    // sounding line (one of positive duration) that holds it, at that
    // line's tempo; a position past the last sounding line goes on at its
    // tempo (a tempo set after the last notes governs nothing), one before
    // the first at the first one's. fromLine: a line that starts at or
    // before the position (a note's own line), where the search for the
    // line that holds it begins; any line gives the same time, a near one
    // gives it sooner.
    double seconds(const Rational& position, int fromLine = 0) const;
    // The exact position of the start of a line in quarter notes (the sum
    // of the durations before it).
    const Rational& lineStart(int line) const { return (*starts_)[static_cast<std::size_t>(line)]; }

private:
    // count lines, line i of duration(i) quarter notes at tempo(i).
    template <class Durations, class Tempos>
    void build(std::size_t count, const Durations& duration, const Tempos& tempo);
    template <class Durations, class Tempos>
    bool buildExact(std::size_t count, const Durations& duration, const Tempos& tempo);
    template <class Durations, class Tempos>
    void buildDouble(std::size_t count, const Durations& duration, const Tempos& tempo);
    // The sounding line whose part of the performance holds the position;
    // -1 when no line sounds. The search starts at fromLine and gallops on,
    // as a note mostly ends a few lines after its own.
    int soundingLineAt(const Rational& position, int fromLine) const;

    Path path_ = Path::Exact;
    // The score's own starts where it has them (shared, not copied).
    std::shared_ptr<const std::vector<Rational>> starts_;
    // Exact path: per line, which span of one tempo governs it; per span
    // (one per change of tempo), its seconds per quarter note (60 /
    // tempo), its first line and the time at which that line starts. A
    // time is the span's plus the quarters since its start at its tempo:
    // the same exact sum as line by line.
    std::vector<int> tempoOf_;
    std::vector<Rational> secondsPerQuarter_;
    std::vector<int> spanLine_;
    std::vector<Rational> spanSeconds_;
    // Per line, both paths: the start in seconds as a double; double path:
    // the start in milliseconds and the tempo.
    std::vector<double> lineSeconds_;
    std::vector<double> milliseconds_;
    std::vector<double> tempos_;
    // The lines of positive duration, in order, and per line where in
    // that list the first one at or after it stands.
    std::vector<int> sounding_;
    std::vector<int> soundingFrom_;
};

}  // namespace tonaria

#endif
