#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "CorpusFiles.h"
#include "FatalTesting.h"
#include "tonaria/analysis/ExactClock.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"

namespace tonaria {
namespace {

// A score from the text of its lines.
void load(HumdrumScore& score, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + '\n';
    }
    score.readString(text);
}

// One **kern spine in 4/4: count bars, each of the same notes, then a
// final barline; the notes in the order given.
std::vector<std::string> bars(int count, const std::vector<std::string>& notes,
                              const std::string& meter = "*M4/4")
{
    std::vector<std::string> lines = {"**kern", meter};
    for (int bar = 1; bar <= count; bar++) {
        lines.push_back("=" + std::to_string(bar));
        lines.insert(lines.end(), notes.begin(), notes.end());
    }
    lines.push_back("==");
    lines.push_back("*-");
    return lines;
}

// The index of the first line with this text.
int lineOf(const HumdrumScore& score, const std::string& text)
{
    for (int i = 0; i < score.getNumLines(); i++) {
        if (score[i].getLine() == text) {
            return i;
        }
    }
    ADD_FAILURE() << "no line " << text;
    return 0;
}

TEST(ExactTimesTest, PositionsThatDriftAsFloatsAreExactFractions)
{
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string at;  // the line whose start is checked
        Rational start;
    };
    const std::vector<std::string> tripletBar(12, "12c");
    const std::vector<std::string> quintupletBar(20, "20d");
    const Case cases[] = {
        {"triplet eighths over 400 bars", bars(400, tripletBar), "=400", Rational(1596)},
        {"quintuplets over 250 bars", bars(250, quintupletBar), "=250", Rational(996)},
        // 3%2 lasts two thirds of a whole note; three of them fill two bars.
        {"rational rhythms", bars(300, {"3%2e", "3%2e", "3%2e"}, "*M8/4"), "=300", Rational(2392)},
        {"dotted triplets and triplets", bars(500, {"12.f", "24f", "12f", "6f", "6f", "6f", "4f"}), "=500",
         Rational(1996)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HumdrumScore score;
        load(score, c.lines);
        score.analyzeRhythm("4", 0, RhythmPrecision::WithExact);
        ASSERT_TRUE(score.hasExactTimes());
        const int line = lineOf(score, c.at);
        EXPECT_EQ(score.getExactAbsBeat(line), c.start);
        EXPECT_EQ(score.getExactAbsBeatAsDouble(line), c.start.toDouble());
        // The fixture is one the floats get wrong.
        EXPECT_NE(score.getAbsBeat(line), c.start.toDouble());
        // Within the bar the beats are exact too: the second note of each.
        EXPECT_EQ(score.getExactBeat(line + 2) - Rational(1), score.getExactDuration(line + 1));
    }
}

TEST(ExactTimesTest, LineDurationsOfTwoSpinesAndBeatsInTheBar)
{
    HumdrumScore score;
    load(score, {"**kern\t**kern", "*M3/4\t*M3/4", "=1\t=1", "12c\t8e", "12d\t.", ".\t8f", "12e\t.",
                 "4g\t4a", "4g\t4a", "=2\t=2", "*-\t*-"});
    score.analyzeRhythm("4", 0, RhythmPrecision::WithExact);
    const Rational expected[][3] = {
        // start, duration, beat
        {0, Rational(1, 3), 1},
        {Rational(1, 3), Rational(1, 6), Rational(4, 3)},
        {Rational(1, 2), Rational(1, 6), Rational(3, 2)},
        {Rational(2, 3), Rational(1, 3), Rational(5, 3)},
        {1, 1, 2},
        {2, 1, 3},
        {3, 0, 3},  // the barline closes a full measure of three beats
    };
    for (int k = 0; k < 7; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(score.getExactAbsBeat(3 + k), expected[k][0]);
        EXPECT_EQ(score.getExactDuration(3 + k), expected[k][1]);
        EXPECT_EQ(score.getExactBeat(3 + k), expected[k][2]);
    }
}

TEST(ExactTimesTest, APickupAndShortMeasuresGetTheBeatsOfTheFloats)
{
    // A pickup of a triplet quarter and two triplet eighths in 3/4, then
    // two short measures around a repeat that together make a full one.
    HumdrumScore score;
    load(score, {"**kern", "*M3/4", "6c", "12d", "=1", "2.e", "=2", "6f", "6f", "6f", ":|!|:",
                 "4g", "=3", "2.a", "==", "*-"});
    score.analyzeRhythm("4", 0, RhythmPrecision::WithExact);
    for (int i = 0; i < score.getNumLines(); i++) {
        SCOPED_TRACE(score[i].getLine());
        // The same measures are pickups and short ones: the beats differ
        // only by the rounding of the floats.
        EXPECT_NEAR(score.getExactBeat(i).toDouble(), score.getBeat(i), 1e-6);
        EXPECT_NEAR(score.getExactAbsBeat(i).toDouble(), score.getAbsBeat(i), 1e-6);
    }
    EXPECT_EQ(score.getExactBeat(2), Rational(3));
    EXPECT_EQ(score.getExactBeat(3), Rational(11, 3));
    EXPECT_EQ(score.getExactBeat(11), Rational(3));  // the 4g after the repeat
}

TEST(ExactTimesTest, ALineTheToleranceSettlesKeepsItsDuration)
{
    // 32.. lasts 7/32 and 36. + 72 lasts 2/9: 1/288 apart, less than the
    // tolerance, so both spines start again together after 7/32.
    HumdrumScore score;
    load(score, {"**kern\t**kern", "32..F\t36.f", ".\t72e", "4G\t4g", "*-\t*-"});
    score.analyzeRhythm("4", 0, RhythmPrecision::WithExact);
    EXPECT_EQ(score.getExactDuration(1), Rational(1, 6));
    EXPECT_EQ(score.getExactDuration(2), Rational(5, 96));
    EXPECT_EQ(score.getExactAbsBeat(3), Rational(7, 32));
    EXPECT_EQ(score.getExactDuration(3), Rational(1));
    for (int i = 1; i <= 3; i++) {
        EXPECT_EQ(score.getDuration(i), static_cast<double>(static_cast<float>(score.getExactDuration(i).toDouble())));
    }
}

TEST(ExactTimesTest, AnalysisUnitsFollowTheBase)
{
    // Without a base the meter's denominator is the unit, as for the floats.
    HumdrumScore score;
    load(score, {"**kern", "*M6/8", "12c", "12c", "12c", "4.d", "*-"});
    score.analyzeRhythm("", 0, RhythmPrecision::WithExact);
    EXPECT_EQ(score.getExactAbsBeat(5), Rational(2));
    EXPECT_EQ(score.getExactDuration(5), Rational(3));
    score.analyzeRhythm("4.", 0, RhythmPrecision::WithExact);
    EXPECT_EQ(score.getExactAbsBeat(5), Rational(2, 3));
}

TEST(ExactTimesTest, TiedDurationsAreExactSums)
{
    HumdrumScore score;
    load(score, {"**kern", "12c[", "12c_", "12c]", "20d[ 20f", "20d]", "*-"});
    score.analyzeRhythm("4", 0, RhythmPrecision::WithExact);
    EXPECT_EQ(score.getExactTiedDuration(1, 0), Rational(1));
    EXPECT_EQ(score.getExactTiedDuration(4, 0, 0), Rational(2, 5));
    EXPECT_EQ(score.getExactTiedDuration(4, 0, 1), Rational(1, 5));
    EXPECT_EQ(score.getExactTiedDuration(2, 0), Rational(1, 3));
}

TEST(ExactTimesTest, AnOverflowIsFatalWhenTheExactTimesAreAskedFor)
{
    // Three notes of coprime rhythm numbers near 10^9: their sum needs a
    // denominator of about 10^27. The floats and whatever reads them are
    // untouched.
    HumdrumScore score;
    load(score, {"**kern", "1000000007c[", "1000000009c_", "1000000021c]", "4d", "*-"});
    score.analyzeRhythm("4", 0, RhythmPrecision::WithExact);
    EXPECT_FALSE(score.hasExactTimes());
    EXPECT_GT(score.getAbsBeat(4), 0.0);
    EXPECT_FATAL(score.getExactAbsBeat(1), Stream::Error,
                 "Error: exact timing does not fit in 64-bit fractions on line 4");
    EXPECT_FATAL(score.getExactTiedDuration(1, 0), Stream::Error,
                 "Error: exact duration does not fit in 64-bit fractions on line 2");
    for (bool analyse : {false, true}) {
        HumdrumScore floatsOnly;
        load(floatsOnly, {"**kern", "4c", "*-"});
        if (analyse) {
            floatsOnly.analyzeRhythm("4");
        }
        EXPECT_FALSE(floatsOnly.hasExactTimes());
        EXPECT_FATAL(floatsOnly.getExactAbsBeat(1), Stream::Error,
                     "Error: exact timings need a rhythm analysis with exact timings");
    }
}

TEST(ExactTimesTest, EditingTheScoreDropsTheExactTimes)
{
    HumdrumScore score;
    load(score, {"**kern", "12c", "*-"});
    score.analyzeRhythm("4", 0, RhythmPrecision::WithExact);
    HumdrumScore copy;
    copy = score;
    EXPECT_TRUE(copy.hasExactTimes());
    EXPECT_EQ(copy.getExactAbsBeat(2), Rational(1, 3));
    score.appendLine("*-");
    EXPECT_FALSE(score.hasExactTimes());
    EXPECT_TRUE(copy.hasExactTimes());
}

// Seconds of a score's positions by its own tempo markings.
ExactClock clockOf(HumdrumScore& score, double defaultTempo = 60.0)
{
    score.analyzeRhythm("4", 0, RhythmPrecision::WithExact);
    Array<double> tempos;
    score.getTempoPerLine(tempos, defaultTempo);
    return ExactClock(score, tempos);
}

TEST(ExactClockTest, SecondsAreExactSumsRoundedOnce)
{
    {
        // 3000 triplet eighths at 72: 1000 quarter notes, 2500/3 seconds;
        // summed line by line in doubles they come to 833.3333333333818.
        std::vector<std::string> lines = {"**kern", "*MM72"};
        lines.insert(lines.end(), 3000, "12c");
        lines.push_back("*-");
        HumdrumScore score;
        load(score, lines);
        const ExactClock clock = clockOf(score);
        EXPECT_EQ(clock.path(), ExactClock::Path::Exact);
        EXPECT_EQ(clock.lineSeconds(3002), 833.3333333333334);
        EXPECT_EQ(clock.seconds(Rational(1000)), 833.3333333333334);
        EXPECT_EQ(clock.seconds(Rational(1, 2)), 5.0 / 12.0);
    }
    {
        // Three triplet quarters at 72 (5/3 s), then a quarter at 34.5,
        // which is 69/2 exactly (40/23 s).
        HumdrumScore score;
        load(score, {"**kern", "*MM72", "6c", "6d", "6e", "*MM34.5", "4f", "*-"});
        const ExactClock clock = clockOf(score);
        EXPECT_EQ(clock.path(), ExactClock::Path::Exact);
        EXPECT_EQ(clock.lineSeconds(6), 5.0 / 3.0);
        EXPECT_EQ(clock.lineSeconds(7), 235.0 / 69.0);
        EXPECT_EQ(clock.seconds(Rational(5, 2)), 175.0 / 69.0);
        EXPECT_EQ(clock.seconds(Rational(4, 3)), 10.0 / 9.0);
    }
}

TEST(ExactClockTest, APositionIsTimedAtTheTempoOfTheLineThatHoldsIt)
{
    // A half note that sounds through a tempo change ends at 1 + 0.5 s.
    HumdrumScore score;
    load(score, {"**kern\t**kern", "*MM60\t*MM60", "2c\t4e", "*MM120\t*MM120", ".\t4f", "*MM30\t*MM30",
                 "*-\t*-"});
    const ExactClock clock = clockOf(score);
    EXPECT_EQ(clock.seconds(Rational(2)), 1.5);
    EXPECT_EQ(clock.seconds(Rational(3, 2)), 1.25);
    // Past the last sounding line the time goes on at its tempo: the *MM30
    // after the last notes governs nothing.
    EXPECT_EQ(clock.seconds(Rational(3)), 2.0);
    EXPECT_EQ(clock.lineSeconds(6), 1.5);
    EXPECT_EQ(clock.lineStart(6), Rational(2));
}

TEST(ExactClockTest, TempoFractionsThatDoNotFitFallBackToDoubles)
{
    // 72.3 alone fits: two quarter notes last 120 / 72.3 s of its exact value.
    const ExactClock fits({Rational(1), Rational(1), Rational(0)}, {72.3, 72.3, 72.3});
    EXPECT_EQ(fits.path(), ExactClock::Path::Exact);
    EXPECT_EQ(fits.seconds(Rational(2)), 1.6597510373443984);
    // Two such tempos make a denominator of about 2^105: the score's
    // seconds are milliseconds summed in doubles, line by line.
    const ExactClock falls({Rational(1, 3), Rational(1), Rational(0)}, {72.3, 61.7, 61.7});
    EXPECT_EQ(falls.path(), ExactClock::Path::Double);
    const double first = (1.0 / 3.0) * 60000.0 / 72.3;
    EXPECT_EQ(falls.lineSeconds(1), first / 1000.0);
    EXPECT_EQ(falls.lineSeconds(2), (first + 1.0 * 60000.0 / 61.7) / 1000.0);
    EXPECT_EQ(falls.seconds(Rational(5, 6)), (first + 0.5 * 60000.0 / 61.7) / 1000.0);
    // A tempo of zero or one not finite keeps the arithmetic of doubles.
    const ExactClock zero({Rational(1), Rational(0)}, {0.0, 0.0});
    EXPECT_EQ(zero.path(), ExactClock::Path::Double);
    EXPECT_EQ(zero.lineSeconds(1), std::numeric_limits<double>::infinity());
    const ExactClock infinite({Rational(1), Rational(0)}, {std::numeric_limits<double>::infinity(), 60.0});
    EXPECT_EQ(infinite.path(), ExactClock::Path::Double);
    EXPECT_EQ(infinite.lineSeconds(1), 0.0);
}

TEST(ExactClockTest, MismatchedInputsAndScoresWithoutExactTimesAreFatal)
{
    EXPECT_FATAL((void)ExactClock({Rational(1)}, {60.0, 60.0}), Stream::Error, "Error: 1 line durations but 2 tempos");
    HumdrumScore score;
    load(score, {"**kern", "1000000007c", "1000000009c", "1000000021c", "*-"});
    score.analyzeRhythm("4", 0, RhythmPrecision::WithExact);
    Array<double> tempos;
    score.getTempoPerLine(tempos, 60.0);
    EXPECT_FATAL((void)ExactClock(score, tempos), Stream::Error,
                 "Error: exact timing does not fit in 64-bit fractions on line 4");
}

// Every corpus score: the floats do not depend on whether the fractions are
// worked out; the exact starts are the sums of the exact line
// durations, and the floats stay within the rounding their line-by-line
// sums can gather. Each note ends exactly where the next note of its field
// starts, but where the score itself does not add up (a note written
// before the last one ended, a line the tolerance settled): there the
// floats show the same gap.
TEST(ExactTimesCorpusTest, ExactStartsMatchTheNotesAndTheFloats)
{
    const std::vector<std::string> files = testing_support::krnFilesUnder(TONARIA_CORPUS_DIR);
    if (files.empty()) {
        GTEST_SKIP() << "no corpus at " << TONARIA_CORPUS_DIR;
    }
    struct End {
        Rational exact;
        double asFloats;
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        HumdrumScore score(file.c_str());
        // The floats are the same to the bit with or without the fractions.
        score.analyzeRhythm("4");
        std::vector<float> floats;
        for (int i = 0; i < score.getNumLines(); i++) {
            floats.push_back(static_cast<float>(score.getAbsBeat(i)));
            floats.push_back(static_cast<float>(score.getBeat(i)));
            floats.push_back(static_cast<float>(score.getDuration(i)));
        }
        score.analyzeRhythm("4", 0, RhythmPrecision::WithExact);
        ASSERT_TRUE(score.hasExactTimes());
        for (int i = 0; i < score.getNumLines(); i++) {
            ASSERT_EQ(floats[3 * static_cast<size_t>(i)], static_cast<float>(score.getAbsBeat(i))) << i;
            ASSERT_EQ(floats[3 * static_cast<size_t>(i) + 1], static_cast<float>(score.getBeat(i))) << i;
            ASSERT_EQ(floats[3 * static_cast<size_t>(i) + 2], static_cast<float>(score.getDuration(i))) << i;
        }
        // The end of the last note of every field; the fields keep their
        // sub-spines from one spine change to the next.
        std::map<int, End> ends;
        Rational sum;
        int timedLines = 0;
        bool failed = false;
        for (int i = 0; i < score.getNumLines() && !failed; i++) {
            const HumdrumLine& line = score[i];
            const Rational& start = score.getExactAbsBeat(i);
            if (start != sum) {
                ADD_FAILURE() << "line " << i + 1 << " starts at " << start.toDouble() << ", not "
                              << sum.toDouble();
                failed = true;
            }
            sum += score.getExactDuration(i);
            // Each timed line rounds a duration and a sum to float: at most
            // a unit in the last place of the position each.
            const double bound = (timedLines + 1) * std::ldexp(1.0, std::ilogb(start.toDouble() + 1.0) - 22);
            if (std::fabs(score.getAbsBeat(i) - start.toDouble()) > bound) {
                ADD_FAILURE() << "line " << i + 1 << ": float " << score.getAbsBeat(i) << " exact "
                              << start.toDouble();
                failed = true;
            }
            if (line.getType() == LINE_INTERPRETATION &&
                (line.hasPathIndicator() || line.hasExclusiveInterpretation())) {
                ends.clear();
                continue;
            }
            if (line.getType() != LINE_DATA) {
                continue;
            }
            if (!score.getExactDuration(i).isZero()) {
                timedLines++;
            }
            for (int f = 0; f < line.getFieldCount(); f++) {
                const char* token = line.getToken(f);
                if (line.getExInterpNum(f) != KERN_INTERPRETATION || isNullToken(token)) {
                    continue;
                }
                auto previous = ends.find(f);
                if (previous != ends.end() && start != previous->second.exact) {
                    const double gap = (start - previous->second.exact).toDouble();
                    const double floatGap = score.getAbsBeat(i) - previous->second.asFloats;
                    if (std::fabs(gap - floatGap) > 2 * bound) {
                        ADD_FAILURE() << "line " << i + 1 << " field " << f + 1 << " starts " << gap
                                      << " after the previous note ends, as floats " << floatGap;
                        failed = true;
                    }
                }
                // Grace notes take no time.
                const bool grace = std::strpbrk(token, "qP") != nullptr;
                ends[f] = grace ? End{start, score.getAbsBeat(i)}
                                : End{start + *MusicConvert::exactDurationFromKern(token),
                                      score.getAbsBeat(i) + MusicConvert::durationFromKern(token)};
            }
        }
    }
}

}  // namespace
}  // namespace tonaria
