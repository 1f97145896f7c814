#ifndef TONARIA_ANALYSIS_HUMDRUMSCORE_H
#define TONARIA_ANALYSIS_HUMDRUMSCORE_H

#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tonaria/foundation/Array.h"
#include "tonaria/foundation/DynArray.h"
#include "tonaria/foundation/LargePages.h"
#include "tonaria/foundation/Rational.h"
#include "tonaria/humdrum/HumdrumFileBasic.h"
#include "tonaria/humdrum/HumdrumLine.h"
#include "tonaria/analysis/PitchOptions.h"
#include "tonaria/convert/ChordQuality.h"

namespace tonaria {

namespace detail {
// The exact timings of every line from one rhythm analysis (see
// HumdrumScore::getExactAbsBeat).
struct ExactLineTimes {
    explicit ExactLineTimes(int count)
    {
        resizeOnLargePages(starts, static_cast<std::size_t>(count));
        resizeOnLargePages(durations, static_cast<std::size_t>(count));
        resizeOnLargePages(beats, static_cast<std::size_t>(count));
    }
    std::vector<Rational> starts;
    std::vector<Rational> durations;
    std::vector<Rational> beats;
    // The first line whose exact timing overflowed (-1: none did); from
    // it on the fractions are not computed.
    int failedLine = -1;
};
}  // namespace detail

// What a rhythm analysis works out: the single-precision beats of the
// lines alone, or with them the exact fractions (getExactAbsBeat ...),
// which make the analysis two to three times as slow.
enum class RhythmPrecision { Floats, WithExact };

// Option bit of the meter queries: count meters whose numerator is a
// multiple of 3 (other than 3) in dotted beats, so 6/8 has two beats.
constexpr int METER_COMPOUND = 2;

// A Humdrum file that knows its rhythm: from the **kern and **koto spines
// it works out, for every line, its duration, its position in the measure
// (beat, from 1) and its time since the first data line (absolute beat),
// and stores them in the lines. It also reads tempo and meter markings,
// follows ties and finds neighbouring notes.
//
// Durations and beats are counted in units of a base rhythm: the quarter
// note by default, or the denominator of the meter when the analysis runs
// without a base.
class HumdrumScore : public HumdrumFileBasic {
public:
    HumdrumScore();
    // A copy never carries analysis state over.
    HumdrumScore(const HumdrumFileBasic& other);
    HumdrumScore(const HumdrumScore& other);
    // A move keeps the analysis: the lines come along as they are.
    HumdrumScore(HumdrumScore&& other) noexcept;
    explicit HumdrumScore(const char* fileName);
    ~HumdrumScore();

    // Copies the lines with their stored timings and the analysed flag,
    // but not the minimum time base or the pickup duration.
    HumdrumScore& operator=(const HumdrumScore& other);
    HumdrumScore& operator=(HumdrumScore&& other) noexcept;

    // File handling; each leaves the score unanalysed.
    void read(const char* fileName);
    void read(std::istream& input);
    void readString(std::string_view text);
    void appendLine(const char* text);
    void appendLine(const HumdrumLine& line);
    void appendLine(const HumdrumLine* line);
    void clear();
    HumdrumScore extractField(int index) const;

    // Rhythm analysis. base is a **kern rhythm ("4", "8", "4." ...); an
    // empty base means quarter notes until a meter sets its denominator as
    // the unit. debug != 0 prints the progress line by line. WithExact also
    // keeps the exact timings below; the floats are the same either way.
    void analyzeRhythm(const char* base = "", int debug = 0,
                       RhythmPrecision precision = RhythmPrecision::Floats);
    int isRhythmAnalyzed() const;
    double getDuration(int index) const;
    double getBeat(int index) const;
    double getAbsBeat(int index) const;
    // Absolute beat of the last line, rounded to four decimals.
    double getTotalDuration() const;
    int getMinTimeBase() const;
    double getPickupDuration() const;
    double getPickupDur() const;
    int getLineAtBeat(double beat) const;

    // The same timings as exact fractions, in the same units (quarter notes
    // under the base "4"): every **kern and **koto duration is a fraction,
    // and the walk applies its rule for a line's duration (with the same
    // tolerance) to the fractions, so no rounding accumulates. The floats
    // above stay what they always were. Each of these needs a rhythm
    // analysis WithExact (else it is fatal), and is fatal, naming the line,
    // when a fraction of the score did not fit in 64 bits.
    const Rational& getExactDuration(int index) const;
    const Rational& getExactAbsBeat(int index) const;
    const Rational& getExactBeat(int index) const;
    // getExactAbsBeat rounded once to the nearest double.
    double getExactAbsBeatAsDouble(int index) const;
    // getExactAbsBeat of every line, kept for as long as the caller holds
    // them (a later analysis makes new ones); fatal as the others are.
    std::shared_ptr<const std::vector<Rational>> getExactAbsBeats() const;
    // Whether the exact timings are there: the score is analysed WithExact
    // and no fraction overflowed.
    bool hasExactTimes() const;

    // Tempo, meter and ties; these read the tokens only and need no
    // rhythm analysis.
    void getTempoPerLine(Array<double>& tempos, double defaultTempo);
    void getMeterPerLine(Array<double>& beats, Array<double>& beatDurations, int options = 0);
    void getBeatDurations(Array<double>& beatDurations, int options = 0);
    // Sounding duration in quarter notes of a note that may start a tie,
    // followed down its track on whichever note of a chord holds its key.
    double getTiedDuration(int line, int field, int subtoken = 0);
    // The same sum of the same notes as an exact fraction; fatal, naming
    // the line, when it does not fit in 64 bits.
    Rational getExactTiedDuration(int line, int field, int subtoken = 0);

    // Neighbouring notes in the same sub-spine; -1 (and the empty text)
    // when there is none. The next-note search uses the absolute beats and
    // so presumes a quarter-note analysis.
    int findPreviousNote(int& outField, int line, int field);
    int findNextNote(int& outField, int line, int field, int useTokenDuration = 0);
    const char* getPreviousNote(int line, int field, int flag = 0);
    const char* getNextNote(int line, int field, int useTokenDuration = 0);

    // Combining, key analysis, line pitch sets, chords and repeated patterns

    // Places the spines of two scores side by side, lining their lines up
    // by absolute beat, and appends the merge to this score, which is then
    // analysed again. Both must last equally long; each is analysed first
    // if it is not yet. Returns 1.
    int combine(HumdrumScore& first, HumdrumScore& second);
    // Combines a list pairwise from left to right into this score (which
    // receives a copy of the merge); 0 for an empty list, else 1.
    int combine(int count, HumdrumScore* const* files);
    int combine(int count, HumdrumScore* files);

    // Metric level of every line: -2 on the first beat of a measure, -1 on
    // other strong beats, 0 on other beats, 1, 2, ... for ever finer
    // subdivisions, 10 when none fits; 0 for lines that are not data.
    void getMetricLevels(Array<int>& levels);
    // The notes that begin in lines first..last (last <= 0: to the end),
    // with notes already sounding at the first data line; one entry per
    // note in each array: absolute beat, base-40 pitch, tied duration in
    // quarter notes, metric weight 1 / 2^level.
    void getNoteList(DynArray<double>& absBeats, DynArray<int>& pitches,
                     DynArray<double>& durations, DynArray<double>& weights, int firstLine,
                     int lastLine);
    // Key of lines first..last by correlation with the major and minor
    // probe-tone profiles: 0-11 major keys on C..B, 12-23 minor keys; the 24
    // correlations go to scores. The last argument has no effect.
    int analyzeKey(DynArray<double>& scores, int firstLine, int lastLine,
                   int durationWeighting = 1, int unused = 0);
    // The same on a list of base-12 pitches: fills scores[24] and
    // histogram[12]; the lowest index wins ties; 0 when there are no notes.
    static int keyCorrelation(double* scores, double* histogram, const int* pitches,
                              const double* durations, int count, int durationWeighting);
    // Whether the scores analyzeKey (or keyCorrelation) gave name no key:
    // every correlation is 0, as for a range without notes, where the
    // number returned is 0 (C major) only by convention.
    static bool hasNoKey(const DynArray<double>& scores);
    // The name of a key number of analyzeKey, its tonic in the library's
    // pitch spelling (black keys C#, E-, F#, A-, B-; upper case for major,
    // lower case for minor): 0 "C major", 8 "A- major", 13 "c# minor".
    // A number outside 0..23 is fatal.
    static std::string keyName(int key);

    // The pitches of one data line under PITCH_* option bits; returns
    // their number (0 for a line that is not data).
    int getPitches(DynArray<int>& pitches, int line, int options = 0) const;
    // Indexes of the data lines of a segment (-1: the whole file up to its
    // first "*-" line).
    void getDataLines(DynArray<int>& lines, int segment = -1) const;
    // Per line: the chord quality of everything sounding; its root (a
    // base-40 class, or base-12 with ROOT_BASE12); notes attacked minus
    // notes held (0 for lines that are not data).
    void getChordQualities(DynArray<ChordQuality>& qualities) const;
    void getChordRoots(DynArray<int>& roots, int options = 0) const;
    void getAttackBalance(DynArray<int>& balance) const;
    // Repeated passages: windows of windowLength (base units) of data lines
    // that recur with equal durations and pitch sets at least minimumCount
    // times. marks: -g where group g first occurs, +g where it recurs, 0
    // elsewhere. Beats of 0 or less set no limit. Returns the group count.
    int findRepeats(Array<int>& marks, double windowLength, int minimumCount,
                    double startBeat = 0.0, double endBeat = 0.0) const;

private:
    int rhythmAnalyzed = 0;
    // Least common multiple of the rhythm numbers met by the last analysis.
    int minTimeBase = 0;
    // Length of the material before the first barline; -1 while unknown.
    double pickupDuration = -1.0;

    // The tie continuations of every track, built the first time a tie
    // needs a long walk and used for every tie after that, so that ties
    // left open cost a lookup instead of a scan to the end of the spine.
    // Reading, appending, clearing, assigning and analysing the score drop
    // it; after editing tokens through line references, run one of these
    // before asking for tied durations again.
    struct TieIndex;
    std::shared_ptr<TieIndex> tieIndex;
    void dropTieIndex() { tieIndex.reset(); }
    // The notes a tie starting on the subtoken is made of, in order: add
    // is given the text of each (the note itself, then each continuing
    // token) and the duration of its first note in quarter notes.
    template <typename Add>
    void walkTie(int line, int field, int subtoken, Add&& add);
    template <typename Add>
    void continueTieFromIndex(int afterLine, int track, int key, Add&& add);

    // Shared by copies; replaced by each analysis, dropped with the tie
    // index whenever the lines change.
    std::shared_ptr<const detail::ExactLineTimes> exactTimes;
    const detail::ExactLineTimes& exactLineTimes(int index) const;
    const detail::ExactLineTimes& exactLineTimes() const;
};

}  // namespace tonaria

#endif
