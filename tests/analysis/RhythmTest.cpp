#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "AnalysisTestUtil.h"
#include "FatalTesting.h"
#include "tonaria/analysis/HumdrumScore.h"

namespace tonaria {
namespace {

// Reads the lines (fields separated by tabs) as a file would be read.
void load(HumdrumScore& score, std::initializer_list<const char*> lines)
{
    testing_support::readScoreLines(score, lines);
}

// One **kern spine holding the notes, one to a line; returns the text read
// so that a failing case can show it.
std::string loadColumn(HumdrumScore& score, const std::vector<const char*>& notes)
{
    std::string text = "**kern\n";
    for (const char* note : notes) {
        text += std::string(note) + "\n";
    }
    text += "*-\n";
    std::istringstream input(text);
    score.read(input);
    return text;
}

// The stored values, rounded to float as the lines keep them.
double asStored(double value)
{
    return static_cast<double>(static_cast<float>(value));
}

std::vector<double> durations(const HumdrumScore& score)
{
    std::vector<double> values;
    for (int i = 0; i < score.getNumLines(); i++) {
        values.push_back(score.getDuration(i));
    }
    return values;
}

std::vector<double> beats(const HumdrumScore& score)
{
    std::vector<double> values;
    for (int i = 0; i < score.getNumLines(); i++) {
        values.push_back(score.getBeat(i));
    }
    return values;
}

std::vector<double> absBeats(const HumdrumScore& score)
{
    std::vector<double> values;
    for (int i = 0; i < score.getNumLines(); i++) {
        values.push_back(score.getAbsBeat(i));
    }
    return values;
}

using Values = std::vector<double>;

TEST(RhythmAnalysis, OneSpineDurationsBeatsAndTotal)
{
    HumdrumScore score;
    load(score, {"**kern", "4c", "8d", "8e", "2f", "*-"});
    EXPECT_EQ(score.isRhythmAnalyzed(), 0);
    score.analyzeRhythm();
    EXPECT_EQ(score.isRhythmAnalyzed(), 1);
    EXPECT_EQ(durations(score), (Values{0, 1, 0.5, 0.5, 2, 0}));
    EXPECT_EQ(absBeats(score), (Values{0, 0, 1, 1.5, 2, 4}));
    // Interpretation lines carry beat 0; without a meter no barline
    // renumbers anything.
    EXPECT_EQ(beats(score), (Values{0, 1, 2, 2.5, 3, 0}));
    EXPECT_EQ(score.getTotalDuration(), 4.0);
    EXPECT_EQ(score.getMinTimeBase(), 8);
}

TEST(RhythmAnalysis, LineLastsUntilTheNextEventInAnySpine)
{
    HumdrumScore score;
    load(score, {"**kern\t**kern", "2c\t4e", ".\t4g", "4d\t8f", ".\t8a", "*-\t*-"});
    score.analyzeRhythm("4");
    EXPECT_EQ(durations(score), (Values{0, 1, 1, 0.5, 0.5, 0}));
    EXPECT_EQ(absBeats(score), (Values{0, 0, 1, 2, 2.5, 3}));
}

TEST(RhythmAnalysis, GraceNotesAndNullLinesTakeNoTime)
{
    HumdrumScore score;
    // The grace note is the first data line, so it takes beat 1 and the
    // note after it starts on that beat too.
    load(score, {"**kern\t**kern", "8qc\t.", "4d\t4f", ".\t.", "8Pe\t.", "4g\t4a", "*-\t*-"});
    score.analyzeRhythm();
    EXPECT_EQ(durations(score), (Values{0, 0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(absBeats(score), (Values{0, 0, 0, 1, 1, 1, 2}));
    EXPECT_EQ(beats(score), (Values{0, 1, 1, 2, 2, 2, 0}));
}

TEST(RhythmAnalysis, TokensOfTheSameRhythmAndTokensThatOnlyLookAlike)
{
    // Durations are looked up by what the rhythm reading sees of a token;
    // grace marks, the place of a '%' and long chords must still count.
    struct Case {
        std::vector<const char*> notes;
        Values lengths;
    };
    const std::string longChord = "4c 4e 4g 4b 4dd 4ff 4aa 4ccc 4eee";
    const Case cases[] = {
        {{"8qc", "8c", "8qd", "8e"}, {0, 0.5, 0, 0.5}},
        {{"8c", "8Pd", "8e"}, {0.5, 0, 0.5}},
        {{"4%3c", "4c%3", "4%3d"}, {3, 1, 3}},
        {{"4.c", "4c.", "4cc#.", "4"}, {1.5, 1.5, 1.5, 1}},
        {{"16c..", "16..c", "16c"}, {0.4375, 0.4375, 0.25}},
        {{"2c 4e", "4d 2f", "2c 4e"}, {2, 1, 2}},
        {{longChord.c_str(), "4c", longChord.c_str()}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        HumdrumScore score;
        const std::string text = loadColumn(score, c.notes);
        score.analyzeRhythm();
        Values expected{0};
        expected.insert(expected.end(), c.lengths.begin(), c.lengths.end());
        expected.push_back(0);
        EXPECT_EQ(durations(score), expected) << text;
    }
}

TEST(RhythmAnalysis, KotoSpinesCarryRhythmAndOtherSpinesDoNot)
{
    HumdrumScore score;
    // **koto: a note lasts a quarter, each '|' halves it; the **text spine
    // and its words play no part.
    load(score, {"**koto\t**text\t**kern", "a\tone\t2c", "b|\ttwo\t.", "b|\t.\t.", "*-\t*-\t*-"});
    score.analyzeRhythm();
    EXPECT_EQ(durations(score), (Values{0, 1, 0.5, 0.5, 0}));
}

TEST(RhythmAnalysis, PickupInThreeFour)
{
    for (const char* base : {"", "4"}) {
        SCOPED_TRACE(base);
        HumdrumScore score;
        load(score, {"**kern", "*M3/4", "4c", "=1", "4d", "4e", "4f", "=2", "2.g", "==", "*-"});
        score.analyzeRhythm(base);
        // The pickup gets the beat it would have in a full measure; each
        // barline gets the length of the measure it closes.
        EXPECT_EQ(beats(score), (Values{0, 0, 3, 1, 1, 2, 3, 3, 1, 3, 0}));
        EXPECT_EQ(score.getPickupDuration(), 1.0);
        EXPECT_EQ(score.getPickupDur(), 1.0);
        EXPECT_EQ(score.getTotalDuration(), 7.0);
    }
}

TEST(RhythmAnalysis, PickupDurationWithoutAPickup)
{
    HumdrumScore full;
    load(full, {"**kern", "*M2/4", "4c", "4d", "=1", "2e", "=2", "*-"});
    full.analyzeRhythm();
    EXPECT_EQ(full.getPickupDuration(), 2.0);
    EXPECT_EQ(full.getBeat(4), 2.0);

    HumdrumScore opening;
    load(opening, {"**kern", "*M2/4", "=1", "4c", "4d", "=2", "2e", "=3", "*-"});
    opening.analyzeRhythm();
    EXPECT_EQ(opening.getPickupDuration(), 0.0);
    EXPECT_EQ(opening.getBeat(5), 2.0);
}

TEST(RhythmAnalysis, ShortAndOverfullMeasures)
{
    HumdrumScore score;
    // A full measure, then a repeat that splits the next one into three
    // beats and one: together they make a measure, so the single beat after
    // the repeat counts as beat 4. Then a measure one beat too long, which
    // is left alone.
    load(score, {"**kern", "*M4/4", "=1", "1c", "=2", "2.d", "=:|!|:", "4e", "=3", "1f", "4g",
                 "=4", "*-"});
    score.analyzeRhythm();
    EXPECT_EQ(beats(score), (Values{0, 0, -1, 1, 4, 1, 3, 4, 1, 1, 5, 6, 0}));
}

TEST(RhythmAnalysis, BaseRhythmUnits)
{
    struct Case {
        const char* base;
        Values lineDurations;
        double barBeat;
    };
    // Without a base the meter's denominator becomes the unit; with a base
    // the unit stays and the measure is counted in quarter notes.
    // A given base of eighths therefore finds the 6/8 measure overfull.
    const Case cases[] = {
        {"", {0, 0, 3, 1, 2, 0, 3, 3, 0, 0}, 6},
        {"4", {0, 0, 1.5, 0.5, 1, 0, 1.5, 1.5, 0, 0}, 3},
        {"8", {0, 0, 3, 1, 2, 0, 3, 3, 0, 0}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        HumdrumScore score;
        load(score, {"**kern", "*M6/8", "4.c", "8d", "4e", "=1", "4.f", "4.g", "=2", "*-"});
        score.analyzeRhythm(c.base);
        EXPECT_EQ(durations(score), c.lineDurations);
        EXPECT_EQ(score.getBeat(8), c.barBeat);
    }

    HumdrumScore dotted;
    load(dotted, {"**kern", "4.c", "4d", "*-"});
    dotted.analyzeRhythm("4.");
    EXPECT_EQ(dotted.getDuration(1), 1.0);
    EXPECT_EQ(dotted.getDuration(2), asStored(2.0 / 3.0));
}

TEST(RhythmAnalysis, PickupAndFullMeasureInEveryMeter)
{
    // One beat of pickup, then a full measure of beats. With the base "4"
    // everything is counted in quarter notes, the measure too; without a
    // base the meter's beat is the unit.
    struct Case {
        int top;
        int bottom;
    };
    const Case cases[] = {{2, 2}, {3, 2}, {3, 8}, {6, 8}, {12, 8}, {5, 4}, {7, 16}};
    for (const Case& c : cases) {
        const std::string meter = "*M" + std::to_string(c.top) + "/" + std::to_string(c.bottom);
        const std::string note = std::to_string(c.bottom) + "c";
        std::string text = "**kern\n" + meter + "\n" + note + "\n=1\n";
        for (int beat = 0; beat < c.top; beat++) {
            text += note + "\n";
        }
        text += "=2\n*-\n";
        for (const char* base : {"4", ""}) {
            SCOPED_TRACE(meter + " base \"" + base + "\"");
            const double unit = base[0] == '\0' ? 1.0 : 4.0 / c.bottom;
            const double measure = c.top * unit;
            HumdrumScore score;
            std::istringstream input(text);
            score.read(input);
            score.analyzeRhythm(base);
            EXPECT_EQ(score.getBeat(2), measure - unit + 1.0);
            EXPECT_EQ(score.getBeat(3), unit);
            EXPECT_EQ(score.getBeat(4), 1.0);
            EXPECT_EQ(score.getDuration(4), unit);
            EXPECT_EQ(score.getBeat(4 + c.top), measure);
            EXPECT_EQ(score.getPickupDuration(), unit);
            EXPECT_EQ(score.getTotalDuration(), measure + unit);
        }
    }
}

TEST(RhythmAnalysis, OddMeterTokensAndBases)
{
    HumdrumScore score;
    // "*M4" has no denominator and "*M3/0" a zero one: 3/4 stays in force.
    load(score, {"**kern", "*M3/4", "*M4", "*M3/0", "2.c", "=1", "*-"});
    score.analyzeRhythm();
    EXPECT_EQ(score.getBeat(5), 3.0);
    EXPECT_EQ(score.getBeat(4), 1.0);
    EXPECT_EQ(score.getDuration(4), 3.0);

    // A base that is not a number counts in quarter notes; a number is the
    // unit as it is written, even one that makes no musical sense.
    struct Case {
        const char* base;
        double duration;
    };
    const Case cases[] = {{"x", 3.0}, {".", 3.0}, {" 8", 6.0}, {"0", 0.0}, {"-8", -6.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        score.analyzeRhythm(c.base);
        EXPECT_EQ(score.getDuration(4), c.duration);
    }

    // A negative denominator is read as written, as the meter queries
    // read it.
    HumdrumScore negative;
    load(negative, {"**kern", "*M2/-4", "4c", "*-"});
    negative.analyzeRhythm();
    EXPECT_EQ(negative.getDuration(2), -1.0);
    Array<double> beatsPerMeasure;
    Array<double> beatDurations;
    negative.getMeterPerLine(beatsPerMeasure, beatDurations);
    EXPECT_EQ(beatDurations[2], -1.0);
}

TEST(RhythmAnalysis, MinimumTimeBase)
{
    struct Case {
        std::vector<const char*> notes;
        int timeBase;
    };
    const Case cases[] = {
        {{"4c", "4d"}, 4},
        {{"4c", "8d", "12e", "12f", "12g"}, 24},
        {{"16c", "12d"}, 48},
        {{"8.c", "16d"}, 16},
        {{"0c", "0d"}, 0},
        {{"8qc", "4d"}, 4},
    };
    for (const Case& c : cases) {
        HumdrumScore score;
        const std::string text = loadColumn(score, c.notes);
        score.analyzeRhythm();
        EXPECT_EQ(score.getMinTimeBase(), c.timeBase) << text;
    }
}

TEST(RhythmAnalysis, ValuesAreStoredAsFloats)
{
    HumdrumScore score;
    load(score, {"**kern", "12c", "12d", "12e", "4f", "*-"});
    score.analyzeRhythm();
    const double third = 1.0 / 3.0;
    EXPECT_EQ(score.getDuration(1), asStored(third));
    // Each absolute beat is the float read back plus the next duration.
    double expected = asStored(third);
    EXPECT_EQ(score.getAbsBeat(2), expected);
    expected = asStored(expected + third);
    EXPECT_EQ(score.getAbsBeat(3), expected);
    expected = asStored(expected + third);
    EXPECT_EQ(score.getAbsBeat(4), expected);
}

TEST(RhythmAnalysis, SplitJoinAndExchangeKeepRunningTotals)
{
    HumdrumScore score;
    // The whole note of the first spine is split while it sounds; both
    // halves keep its running total, and after the join the whole note on
    // the right, begun on line 3, still has two beats to go.
    load(score, {"**kern\t**kern", "1c\t2e", "*^\t*", ".\t.\t1f", "*v\t*v\t*", "1g\t.",
                 ".\t4a", "*-\t*-"});
    score.analyzeRhythm();
    EXPECT_EQ(durations(score), (Values{0, 2, 0, 2, 0, 2, 1, 0}));

    HumdrumScore exchanged;
    // After the exchange the left field holds the finished quarter note, so
    // "4d" starts cleanly there while the whole note runs on in the right.
    load(exchanged, {"**kern\t**kern", "1c\t4e", "*x\t*x", "4d\t.", "*-\t*-"});
    exchanged.analyzeRhythm();
    EXPECT_EQ(exchanged.getDuration(3), 1.0);

    // Exchanging a **kern spine with a **text spine leaves the order of the
    // rhythm-bearing spines as it was.
    HumdrumScore mixed;
    load(mixed, {"**kern\t**text\t**kern", "1c\tla\t2e", "*x\t*x\t*", "li\t.\t4f", "*-\t*-\t*-"});
    mixed.analyzeRhythm();
    EXPECT_EQ(durations(mixed), (Values{0, 2, 0, 1, 0}));
}

TEST(RhythmAnalysis, AddedSpineAndNewSetOfSpines)
{
    HumdrumScore added;
    load(added, {"**kern", "4c", "*+", "*\t**kern", "4d\t8e", ".\t8f", "*-\t*-"});
    added.analyzeRhythm();
    EXPECT_EQ(durations(added), (Values{0, 1, 0, 0, 0.5, 0.5, 0}));

    HumdrumScore segments;
    load(segments, {"**kern", "2c", "*-", "!! second piece", "**kern\t**kern", "4d\t2e", "4f\t.",
                    "*-\t*-"});
    segments.analyzeRhythm();
    EXPECT_EQ(durations(segments), (Values{0, 2, 0, 0, 0, 1, 1, 0}));
    // The second set starts on beat 1 again.
    EXPECT_EQ(segments.getBeat(5), 1.0);
    EXPECT_EQ(segments.getTotalDuration(), 4.0);
}

TEST(RhythmAnalysis, NewNoteBeforeThePreviousOneEnds)
{
    HumdrumScore score;
    load(score, {"**kern\t**kern", "2c\t4e", "8d\t4g", "*-\t*-"});
    EXPECT_FATAL(score.analyzeRhythm(), Stream::Output,
                 "Error on line: 3: problem with rhythm in **kern spine 1\n"
                 "Line min duration is measured to be: -0.5\n"
                 "Durations on this line: \n"
                 "\t0.5\t1\n"
                 "Running total of durations from previous rhythm: \n"
                 "\t1\t0");
}

TEST(RhythmAnalysis, DoubleDashTokenInASoundingSpine)
{
    HumdrumScore score;
    load(score, {"**kern\t**kern", "2c\t4e", "4B--\t4g", "*-\t*-"});
    EXPECT_FATAL(score.analyzeRhythm(), Stream::Output,
                 "Error in rhythm on line: 3\n"
                 "Error on line: 3: problem with rhythm in spine 1\n"
                 "\n"
                 "\t4B--\t4g\n"
                 "D\t1\t1\n"
                 "RT\t1\t0");
}

TEST(RhythmAnalysis, SpineCountMismatches)
{
    HumdrumScore fewer;
    load(fewer, {"**kern\t**kern", "2c\t2e", "4d\t4f", "*-\t*-"});
    // The right field stops being **kern on line 2: the analysis warns and
    // goes on with the second spine's old values.
    fewer[2].setExInterp(1, 0);
    testing::internal::CaptureStderr();
    fewer.analyzeRhythm();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: spine count has changed\n");
    EXPECT_EQ(fewer.getDuration(2), 1.0);

    HumdrumScore more;
    load(more, {"**kern\t**text", "4c\tla", "*-\t*-"});
    more[1].setExInterp(1, 1);
    EXPECT_FATAL(more.analyzeRhythm(), Stream::Error,
                 "Error: accessing invalid array location 1 Maximum is 0");
}

TEST(RhythmAnalysis, LoneJoinAndUnknownLineType)
{
    HumdrumScore score;
    load(score, {"**kern\t**kern", "*\t*", "4c\t4d", "*-\t*-"});
    score[1].setToken(0, "*v");
    EXPECT_FATAL(score.analyzeRhythm(), Stream::Output, "Error: single *v path indicator: *v\t*");

    HumdrumScore unknown;
    unknown.appendLine(HumdrumLine());
    EXPECT_FATAL(unknown.analyzeRhythm(), Stream::Error, "Error on line 1 of input");
}

TEST(RhythmAnalysis, DebugPrintsEachLine)
{
    HumdrumScore score;
    load(score, {"**kern", "4c", "*-"});
    testing::internal::CaptureStdout();
    score.analyzeRhythm("", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "processing line 1 of input ...\n"
              "processing line 2 of input ...\n"
              "processing line 3 of input ...\n");
}

TEST(RhythmAnalysis, LineAtBeat)
{
    HumdrumScore score;
    load(score, {"**kern", "4c", "!comment", "2d", "4e", "*-"});
    score.analyzeRhythm();
    struct Case {
        double beat;
        int line;
    };
    // Absolute beats by line: 0 0 1 1 3 4.
    const Case cases[] = {{0.0, 1}, {0.5, 1}, {1.0, 2}, {2.0, 3}, {3.0, 4}, {3.5, 4}, {9.0, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(score.getLineAtBeat(c.beat), c.line) << c.beat;
    }
}

TEST(RhythmAnalysis, WhatResetsTheAnalysisState)
{
    HumdrumScore score;
    EXPECT_EQ(score.getPickupDuration(), -1.0);
    EXPECT_EQ(score.getMinTimeBase(), 0);
    EXPECT_EQ(score.getTotalDuration(), 0.0);
    load(score, {"**kern", "*M2/4", "4c", "=1", "8d", "8e", "4f", "=2", "*-"});
    score.analyzeRhythm();
    ASSERT_EQ(score.getPickupDuration(), 1.0);
    ASSERT_EQ(score.getMinTimeBase(), 8);

    // A copy keeps the lines and their stored values but no analysis state.
    HumdrumScore copy(score);
    EXPECT_EQ(copy.isRhythmAnalyzed(), 0);
    EXPECT_EQ(copy.getMinTimeBase(), 0);
    EXPECT_EQ(copy.getPickupDuration(), -1.0);
    EXPECT_EQ(copy.getAbsBeat(6), 2.0);
    HumdrumScore fromBasic(static_cast<const HumdrumFileBasic&>(score));
    EXPECT_EQ(fromBasic.isRhythmAnalyzed(), 0);

    // Assignment carries the flag but not the time base or the pickup.
    HumdrumScore assigned;
    assigned = score;
    EXPECT_EQ(assigned.isRhythmAnalyzed(), 1);
    EXPECT_EQ(assigned.getMinTimeBase(), 0);
    EXPECT_EQ(assigned.getPickupDuration(), -1.0);
    EXPECT_EQ(assigned.getDuration(4), 0.5);
    const HumdrumScore& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.getNumLines(), score.getNumLines());

    HumdrumScore column = score.extractField(0);
    EXPECT_EQ(column.isRhythmAnalyzed(), 0);
    EXPECT_EQ(column.getNumLines(), score.getNumLines());

    // Running the analysis again keeps the pickup found the first time.
    score[2].setToken(0, "2c");
    score.analyzeRhythm();
    EXPECT_EQ(score.getPickupDuration(), 1.0);

    score.appendLine("!! more");
    EXPECT_EQ(score.isRhythmAnalyzed(), 0);
    score.analyzeRhythm();
    score.clear();
    EXPECT_EQ(score.isRhythmAnalyzed(), 0);
    EXPECT_EQ(score.getPickupDuration(), -1.0);
    EXPECT_EQ(score.getMinTimeBase(), 8);
}

// The road of the event-listing tool through a file: read by name, analysed
// in quarter notes, then tempo per line and tied durations.
TEST(RhythmAnalysis, ScoreReadFromAFileLikeTheTool)
{
    const std::string path = std::string(TONARIA_SOURCE_DIR) + "/tests/analysis/data/waltz.krn";
    HumdrumScore score(path.c_str());
    ASSERT_EQ(score.getNumLines(), 15);
    score.analyzeRhythm("4", 0);
    EXPECT_EQ(durations(score), (Values{0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 2, 0, 0, 0}));
    EXPECT_EQ(absBeats(score), (Values{0, 0, 0, 0, 0, 1, 1, 2, 3, 4, 4, 5, 7, 7, 7}));
    EXPECT_EQ(score.getBeat(4), 3.0);
    EXPECT_EQ(score.getBeat(9), 3.0);
    EXPECT_EQ(score.getPickupDuration(), 1.0);
    EXPECT_EQ(score.getTotalDuration(), 7.0);

    Array<double> tempos;
    score.getTempoPerLine(tempos, 60.0);
    EXPECT_EQ(tempos[2], 60.0);
    EXPECT_EQ(tempos[3], 120.0);
    EXPECT_EQ(tempos[14], 120.0);
    EXPECT_EQ(score.getTiedDuration(7, 1, 0), 3.0);
    EXPECT_EQ(score.getTiedDuration(6, 0, 0), 3.0);

    score.read(path.c_str());
    EXPECT_EQ(score.isRhythmAnalyzed(), 0);
    EXPECT_EQ(score.getNumLines(), 14);
}

}  // namespace
}  // namespace tonaria
