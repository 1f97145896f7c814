/*
 * Keeps the results of a rhythm analysis beside the lines of a Humdrum file and hands them out.
 * Reading, appending and clearing drop the analysed state first and then let the base class change
 * the lines. The plain getters return what the lines or members hold, while the exact ones go
 * through exactLineTimes(), which ends in a fatal error unless exact timings exist for the whole
 * score. No getter starts an analysis itself.
 */
#include "tonaria/analysis/HumdrumScore.h"

#include <cmath>
#include <utility>

#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"

namespace tonaria {

HumdrumScore::HumdrumScore() = default;

// Takes the lines only: exactTimes starts out empty, so hasExactTimes() is false for the new
// score. extractField() builds its result this way.
HumdrumScore::HumdrumScore(const HumdrumFileBasic& other) : HumdrumFileBasic(other) {}

HumdrumScore::HumdrumScore(const HumdrumScore& other) : HumdrumFileBasic(other) {}

HumdrumScore::HumdrumScore(HumdrumScore&& other) noexcept
    : HumdrumFileBasic(std::move(other)),
      rhythmAnalyzed(std::exchange(other.rhythmAnalyzed, 0)),
      minTimeBase(other.minTimeBase),
      pickupDuration(other.pickupDuration),
      tieIndex(std::move(other.tieIndex))
{
}

HumdrumScore::HumdrumScore(const char* fileName) : HumdrumFileBasic(fileName) {}

HumdrumScore::~HumdrumScore()
{
    clear();
}

HumdrumScore& HumdrumScore::operator=(const HumdrumScore& other)
{
    // Without this test, assigning a score to itself would throw away its own tie index below.
    if (this == &other) {
        return *this;
    }
    HumdrumFileBasic::operator=(other);
    rhythmAnalyzed = other.rhythmAnalyzed;
    dropTieIndex();
    // Shared with other, not copied; a later read or clear of either score lets go of its own
    // pointer only.
    exactTimes = other.exactTimes;
    return *this;
}

HumdrumScore& HumdrumScore::operator=(HumdrumScore&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    HumdrumFileBasic::operator=(std::move(other));
    rhythmAnalyzed = std::exchange(other.rhythmAnalyzed, 0);
    minTimeBase = other.minTimeBase;
    pickupDuration = other.pickupDuration;
    tieIndex = std::move(other.tieIndex);
    return *this;
}

void HumdrumScore::read(const char* fileName)
{
    // Dropped before the base class reads, so that a read that stops half way cannot leave old
    // timings beside new lines.
    rhythmAnalyzed = 0;
    dropTieIndex();
    exactTimes.reset();
    HumdrumFileBasic::read(fileName);
}

void HumdrumScore::read(std::istream& input)
{
    rhythmAnalyzed = 0;
    dropTieIndex();
    exactTimes.reset();
    HumdrumFileBasic::read(input);
}

void HumdrumScore::readString(std::string_view text)
{
    rhythmAnalyzed = 0;
    dropTieIndex();
    exactTimes.reset();
    HumdrumFileBasic::readString(text);
}

void HumdrumScore::appendLine(const char* text)
{
    // Even one more line voids the analysis of the whole score, as the exact timings hold one
    // entry per line.
    rhythmAnalyzed = 0;
    dropTieIndex();
    exactTimes.reset();
    HumdrumFileBasic::appendLine(text);
}

void HumdrumScore::appendLine(const HumdrumLine& line)
{
    rhythmAnalyzed = 0;
    dropTieIndex();
    exactTimes.reset();
    HumdrumFileBasic::appendLine(line);
}

void HumdrumScore::appendLine(const HumdrumLine* line)
{
    rhythmAnalyzed = 0;
    dropTieIndex();
    exactTimes.reset();
    HumdrumFileBasic::appendLine(line);
}

void HumdrumScore::clear()
{
    rhythmAnalyzed = 0;
    pickupDuration = -1.0;
    dropTieIndex();
    exactTimes.reset();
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
    // The start of the last line counts as the length, without that line's own duration. Adding
    // 0.5 before the cut rounds to four decimals: 11.99996 becomes 120000.1, then 120000, then 12.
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

const detail::ExactLineTimes& HumdrumScore::exactLineTimes() const
{
    if (!exactTimes) {
        fatal(Stream::Error, "Error: exact timings need a rhythm analysis with exact timings");
    }
    if (exactTimes->failedLine >= 0) {
        fatal(Stream::Error, "Error: exact timing does not fit in 64-bit fractions on line ",
              (*this)[exactTimes->failedLine].getLineNumber());
    }
    return *exactTimes;
}

const detail::ExactLineTimes& HumdrumScore::exactLineTimes(int index) const
{
    // This test comes first because the count below is read through the pointer. The range is
    // checked before the failed line, so a bad index is reported as such; after that, one failed
    // line bars the timings of all lines.
    if (!exactTimes) {
        fatal(Stream::Error, "Error: exact timings need a rhythm analysis with exact timings");
    }
    const int count = static_cast<int>(exactTimes->starts.size());
    if (index < 0 || index >= count) {
        fatal(Stream::Error, "Error: line index ", index, " out of range 0..", count - 1);
    }
    return exactLineTimes();
}

// The result outlives a later read or clear of the score, which is what lets ExactClock keep the
// starts without a copy.
std::shared_ptr<const std::vector<Rational>> HumdrumScore::getExactAbsBeats() const
{
    const detail::ExactLineTimes& times = exactLineTimes();
    // Shares the ownership of the timings, pointing at their starts.
    return std::shared_ptr<const std::vector<Rational>>(exactTimes, &times.starts);
}

// The reference points into the shared timings, so it must not be kept past a read, append or
// clear, which may free them.
const Rational& HumdrumScore::getExactDuration(int index) const
{
    return exactLineTimes(index).durations[static_cast<size_t>(index)];
}

const Rational& HumdrumScore::getExactAbsBeat(int index) const
{
    return exactLineTimes(index).starts[static_cast<size_t>(index)];
}

const Rational& HumdrumScore::getExactBeat(int index) const
{
    return exactLineTimes(index).beats[static_cast<size_t>(index)];
}

double HumdrumScore::getExactAbsBeatAsDouble(int index) const
{
    return getExactAbsBeat(index).toDouble();
}

bool HumdrumScore::hasExactTimes() const
{
    return exactTimes && exactTimes->failedLine < 0 && rhythmAnalyzed != 0;
}

int HumdrumScore::getLineAtBeat(double beat) const
{
    int count = getNumLines();
    // Both neighbours of line i are read, so the first and last lines stay out of the loop.
    for (int i = 1; i < count - 1; i++) {
        double here = getAbsBeat(i);
        if (beat <= here + BEAT_TOLERANCE && beat > getAbsBeat(i - 1) - BEAT_TOLERANCE) {
            return i;
        }
        if (beat > here + BEAT_TOLERANCE && beat < getAbsBeat(i + 1) - BEAT_TOLERANCE) {
            return i;
        }
    }
    return count - 1;
}

}  // namespace tonaria
