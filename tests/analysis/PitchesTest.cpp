#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AnalysisTestUtil.h"
#include "FatalTesting.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/convert/ChordQuality.h"

namespace tonaria {
namespace {

void load(HumdrumScore& score, std::initializer_list<const char*> lines)
{
    testing_support::readScoreLines(score, lines);
    score.analyzeRhythm();
}

std::vector<int> values(const DynArray<int>& array)
{
    return std::vector<int>(array.begin(), array.end());
}

std::vector<int> pitchesOf(const HumdrumScore& score, int line, int options)
{
    DynArray<int> pitches;
    int count = score.getPitches(pitches, line, options);
    EXPECT_EQ(count, pitches.getSize());
    return values(pitches);
}

// Two **kern spines and a **dynam spine, whose tokens must never count.
class PitchesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        load(score, {
                        "**kern\t**kern\t**dynam",  // 0
                        "*M4/4\t*M4/4\t*",          // 1
                        "4e 4c 8cc\t2g\tp",         // 2: a chord against a half note
                        "4c\t.\t.",                 // 3: the g is held
                        "2c[\t4d\t.",               // 4
                        ".\t4r\t.",                 // 5: the tied c is held, a rest
                        "4c_\t4B\tf",               // 6: the tie goes on
                        "4c]\t4r\t.",               // 7: the tie ends
                        "*-\t*-\t*-",               // 8
                    });
    }
    HumdrumScore score;
};

TEST_F(PitchesTest, OptionBitsOnOneLine)
{
    struct Case {
        int line;
        int options;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        // Collection order is field order, then subtoken order.
        {2, 0, {174, 162, 202, 185}},
        {2, PITCH_MIDI, {64, 60, 72, 67}},
        {2, PITCH_CLASS, {14, 2, 2, 25}},
        {2, PITCH_MIDI | PITCH_CLASS, {4, 0, 0, 7}},
        {2, PITCH_SORT, {162, 174, 185, 202}},
        {2, PITCH_UNIQUE | PITCH_CLASS, {14, 2, 25}},
        {2, PITCH_SORT | PITCH_UNIQUE | PITCH_CLASS, {2, 14, 25}},
        // A null token counts only with PITCH_SUSTAIN, as the held note.
        {3, 0, {162}},
        {3, PITCH_SUSTAIN, {162, 185}},
        // Rests are dropped unless asked for, in base-40 and MIDI alike.
        {5, 0, {}},
        {5, PITCH_REST, {-9999}},
        {5, PITCH_SUSTAIN, {162}},
        {5, PITCH_SUSTAIN | PITCH_REST, {162, -9999}},
        {5, PITCH_SUSTAIN | PITCH_MIDI, {60}},
        {5, PITCH_SUSTAIN | PITCH_MIDI | PITCH_REST, {60, -1}},
        {5, PITCH_SUSTAIN | PITCH_MIDI | PITCH_CLASS | PITCH_REST, {0, -1}},
        {5, PITCH_SUSTAIN | PITCH_CLASS | PITCH_REST, {2, -9999}},
        // Tie continuations sound but are no attacks.
        {6, 0, {162, 157}},
        {6, PITCH_ATTACK, {157}},
        {7, PITCH_ATTACK, {}},
        {7, PITCH_SUSTAIN, {162}},
        // Lines that are not data have no pitches.
        {0, PITCH_SUSTAIN | PITCH_REST, {}},
        {1, 0, {}},
        {8, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pitchesOf(score, c.line, c.options), c.expected)
            << "line " << c.line << " options " << c.options;
    }
}

TEST_F(PitchesTest, OutputIsEmptiedAndLineIndexChecked)
{
    DynArray<int> pitches;
    EXPECT_EQ(score.getPitches(pitches, 2, 0), 4);
    EXPECT_EQ(score.getPitches(pitches, 3, 0), 1);
    EXPECT_EQ(values(pitches), std::vector<int>{162});
    EXPECT_FATAL(score.getPitches(pitches, 9, 0), Stream::Error,
                 "Error: maximum line index is: 8, but you asked for line index: 9");
}

TEST(Pitches, SubtokensOfAnyLength)
{
    // The note letter of the first chord note stands after 300 other
    // characters (articulation marks here).
    const std::string longNote = "4" + std::string(300, 'L') + "e";
    const std::string tied = "4" + std::string(300, 'L') + "g_";
    const std::string line = longNote + " 4c " + tied;
    HumdrumScore score;
    load(score, {"**kern", line.c_str(), "*-"});
    EXPECT_EQ(pitchesOf(score, 1, 0), (std::vector<int>{174, 162, 185}));
    EXPECT_EQ(pitchesOf(score, 1, PITCH_ATTACK), (std::vector<int>{174, 162}));
}

TEST(Pitches, NullTokenWithNothingBeforeItHoldsNothing)
{
    HumdrumScore score;
    load(score, {"**kern\t**kern", "4c\t.", "4d\t4e", "*-\t*-"});
    EXPECT_EQ(pitchesOf(score, 1, PITCH_SUSTAIN), std::vector<int>{162});
}

TEST_F(PitchesTest, DataLinesOfAFileWithOneSetOfSpines)
{
    const std::vector<int> all = {2, 3, 4, 5, 6, 7};
    for (int segment : {-1, 0}) {
        DynArray<int> lines;
        score.getDataLines(lines, segment);
        EXPECT_EQ(values(lines), all) << "segment " << segment;
    }
    for (int segment : {1, -2}) {
        DynArray<int> lines;
        score.getDataLines(lines, segment);
        EXPECT_EQ(lines.getSize(), 0) << "segment " << segment;
    }
}

TEST(DataLines, PerSegment)
{
    HumdrumScore score;
    // Two sets of spines one after the other.
    std::istringstream input("**kern\n4c\n=1\n4d\n*-\n!! between\n**kern\n4e\n*-\n");
    score.read(input);
    struct Case {
        int segment;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {-1, {1, 3}},     // up to the first "*-"
        {0, {1, 3, 7}},   // from the first "**" to the end
        {1, {}},          // the file counts as one segment
        {-2, {}},
    };
    for (const Case& c : cases) {
        DynArray<int> lines;
        lines.append(99);  // emptied first
        score.getDataLines(lines, c.segment);
        EXPECT_EQ(values(lines), c.expected) << "segment " << c.segment;
    }
}

TEST(ChordsPerLine, QualitiesRootsAndAttackBalance)
{
    HumdrumScore score;
    load(score, {
                    "**kern\t**kern\t**kern",  // 0
                    "2c\t4e\t4g",              // 1: C major
                    ".\t4f\t4a",               // 2: c held under f, a
                    "4C\t4r\t4r",              // 3: one note and rests
                    "*-\t*-\t*-",              // 4
                });
    DynArray<ChordQuality> qualities;
    score.getChordQualities(qualities);
    ASSERT_EQ(qualities.getSize(), 5);
    EXPECT_EQ(qualities[1].formatText(), "maj:0:C");
    EXPECT_EQ(qualities[2].formatText(), "maj:2:F");
    EXPECT_EQ(qualities[3].formatText(), "note::C");
    // Lines that are not data get the quality of no pitches.
    EXPECT_EQ(qualities[0].getType(), 100);
    EXPECT_EQ(qualities[4].getRoot(), 32766);

    DynArray<int> roots;
    score.getChordRoots(roots);
    EXPECT_EQ(values(roots), (std::vector<int>{32766, 2, 19, 2, 32766}));
    score.getChordRoots(roots, ROOT_BASE12);
    EXPECT_EQ(roots[1], 0);
    EXPECT_EQ(roots[2], 5);

    // Attacked minus held: line 2 attacks two notes while one is held.
    DynArray<int> balance;
    score.getAttackBalance(balance);
    EXPECT_EQ(values(balance), (std::vector<int>{0, 3, 1, 1, 0}));
}

TEST(ChordsPerLine, PerLineResultsDoNotGrow)
{
    // One entry per line, and no more: an index past the last line is an
    // error even when the caller's array could grow before.
    HumdrumScore score;
    load(score, {"**kern", "4c", "4c", "*-"});
    const char* const outOfRange = "Error: accessing invalid array location 4 Maximum is 3";
    DynArray<ChordQuality> qualities;
    qualities.allowGrowth(true);
    score.getChordQualities(qualities);
    EXPECT_FATAL(qualities[4], Stream::Error, outOfRange);
    DynArray<int> roots;
    roots.allowGrowth(true);
    score.getChordRoots(roots);
    EXPECT_FATAL(roots[4], Stream::Error, outOfRange);
    DynArray<int> balance;
    balance.allowGrowth(true);
    score.getAttackBalance(balance);
    EXPECT_FATAL(balance[4], Stream::Error, outOfRange);
    Array<int> marks;
    marks.allowGrowth(true);
    EXPECT_EQ(score.findRepeats(marks, 1.0, 1), 1);
    EXPECT_FATAL(marks[4], Stream::Error, outOfRange);
}

// A one-spine melody of four bars, bars 1 and 3 alike, nothing else alike.
const std::initializer_list<const char*> FOUR_BARS = {
    "**kern", "*M4/4",                             // 0, 1
    "4c", "4d", "4e", "4f", "=2",                  // 2-6
    "4g", "4a", "4b", "4cc", "=3",                 // 7-11
    "4c", "4d", "4e", "4f", "=4",                  // 12-16
    "4dd", "4ee", "4ff", "4gg", "==",              // 17-21
    "*-",                                          // 22
};

std::vector<int> markedLines(const Array<int>& marks)
{
    std::vector<int> found;
    for (int i = 0; i < marks.getSize(); i++) {
        if (marks[i] != 0) {
            found.push_back(i);
            found.push_back(marks[i]);
        }
    }
    return found;
}

TEST(FindRepeats, OneBarWindow)
{
    HumdrumScore score;
    load(score, FOUR_BARS);
    Array<int> marks;
    EXPECT_EQ(score.findRepeats(marks, 4.0, 1), 1);
    ASSERT_EQ(marks.getSize(), score.getNumLines());
    EXPECT_EQ(markedLines(marks), (std::vector<int>{2, -1, 12, 1}));

    // Too few repetitions: the group is withdrawn.
    EXPECT_EQ(score.findRepeats(marks, 4.0, 2), 0);
    EXPECT_EQ(markedLines(marks), std::vector<int>{});
}

TEST(FindRepeats, BeatLimits)
{
    HumdrumScore score;
    load(score, FOUR_BARS);
    Array<int> marks;
    // One-beat windows: each note of bar 1 recurs in bar 3.
    EXPECT_EQ(score.findRepeats(marks, 1.0, 1), 4);
    EXPECT_EQ(markedLines(marks),
              (std::vector<int>{2, -1, 3, -2, 4, -3, 5, -4, 12, 1, 13, 2, 14, 3, 15, 4}));

    struct Case {
        double window;
        double start;
        double end;
        int groups;
    };
    const std::vector<Case> cases = {
        {1.0, 100.0, 0.0, 0},  // starts after the last note
        {1.0, 8.0, 0.0, 0},    // bars 3 and 4 only
        {1.0, 0.0, 0.5, 0},    // ends before the second note: positions 0 and 1
        {1.0, 0.0, 8.0, 1},    // up to the first note of bar 3
        {4.0, 0.0, 10.5, 0},   // the second window would run past the end
        {4.0, 0.0, 11.0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(score.findRepeats(marks, c.window, 1, c.start, c.end), c.groups)
            << "window " << c.window << " from " << c.start << " to " << c.end;
    }
}

TEST(FindRepeats, WithdrawnGroupNumberIsReused)
{
    HumdrumScore score;
    // x y x y y: x recurs once, y twice.
    load(score, {"**kern", "4c", "4d", "4c", "4d", "4d", "*-"});
    Array<int> marks;
    EXPECT_EQ(score.findRepeats(marks, 1.0, 2), 1);
    EXPECT_EQ(values(marks), (std::vector<int>{0, 0, -1, 0, 1, 1, 0}));
}

TEST(FindRepeats, DurationsMustMatchToo)
{
    HumdrumScore score;
    load(score, {"**kern", "4c", "8c", "8d", "4c", "*-"});
    Array<int> marks;
    // Only the two quarter-note c's form a one-beat window alike.
    EXPECT_EQ(score.findRepeats(marks, 1.0, 1), 1);
    EXPECT_EQ(values(marks), (std::vector<int>{0, -1, 0, 0, 1, 0}));
}

// The search as plainly written: every pair of positions, windows walked
// line by line. The library's search must mark exactly the same lines.
int plainFindRepeats(const HumdrumScore& score, std::vector<int>& marks, double length,
                     int minimum, double startBeat, double endBeat)
{
    marks.assign(static_cast<size_t>(score.getNumLines()), 0);
    DynArray<int> lines;
    score.getDataLines(lines, -1);
    const int count = lines.getSize();
    if (count == 0) {
        return 0;
    }
    int q = 0;
    while (startBeat > 0 && q < count && score.getAbsBeat(lines[q]) < startBeat) {
        q++;
    }
    int r = count - 1;
    while (endBeat > 0 && score.getAbsBeat(lines[r]) > endBeat && r > 1) {
        r--;
    }
    if (q > r) {
        return 0;
    }
    std::vector<std::vector<int>> sets(static_cast<size_t>(count));
    for (int p = q; p <= r; p++) {
        sets[static_cast<size_t>(p)] = pitchesOf(score, lines[p], PITCH_SORT | PITCH_UNIQUE);
    }
    auto match = [&](int a, int b) {
        if (length <= 0) {
            return true;
        }
        double sum = 0;
        for (int k = 0;; k++) {
            if (b + k > r) {
                return false;
            }
            if (score.getDuration(lines[a + k]) != score.getDuration(lines[b + k]) ||
                sets[static_cast<size_t>(a + k)] != sets[static_cast<size_t>(b + k)]) {
                return false;
            }
            sum += score.getDuration(lines[a + k]);
            if (sum >= length - 0.0001) {
                return true;
            }
        }
    };
    int groups = 0;
    for (int p = q; p < r; p++) {
        if (marks[static_cast<size_t>(lines[p])] != 0) {
            continue;
        }
        int found = 0;
        for (int i = p + 1; i <= r; i++) {
            if (match(p, i)) {
                if (found++ == 0) {
                    groups++;
                    marks[static_cast<size_t>(lines[p])] = -groups;
                }
                marks[static_cast<size_t>(lines[i])] = groups;
            }
        }
        if (found > 0 && found < minimum) {
            for (int& m : marks) {
                if (m == groups) {
                    m = 0;
                }
            }
            marks[static_cast<size_t>(lines[p])] = 0;
            groups--;
        }
    }
    return groups;
}

TEST(FindRepeats, SameMarksAsThePlainSearch)
{
    // Short random two-spine pieces over few pitches and rhythms, so that
    // windows recur often, overlap and run into the ends of the range.
    std::mt19937 random(20261222);
    const char* rhythms[] = {"4", "8", "8", "16", "4.", "12"};
    const char* pitches[] = {"c", "d", "e"};
    for (int piece = 0; piece < 60; piece++) {
        std::string text = "**kern\t**kern\n";
        int lines = 10 + static_cast<int>(random() % 40);
        for (int l = 0; l < lines; l++) {
            // The second spine holds whole-line chords of the same rhythm,
            // so every line starts a note in both.
            std::string rhythm = rhythms[random() % 6];
            text += rhythm + pitches[random() % 3] + "\t" + rhythm + pitches[random() % 2];
            if (random() % 4 == 0) {
                text += std::string(" ") + rhythm + "gg";
            }
            text += "\n";
            if (random() % 8 == 0) {
                text += "=\t=\n";
            }
        }
        text += "*-\t*-\n";
        HumdrumScore score;
        std::istringstream input(text);
        score.read(input);
        score.analyzeRhythm();
        for (double length : {0.0, 0.5, 1.0, 1.5, 3.0}) {
            for (int minimum : {1, 2, 3}) {
                double start = (random() % 3 == 0) ? static_cast<double>(random() % 6) : 0.0;
                double end = (random() % 3 == 0) ? static_cast<double>(random() % 12) : 0.0;
                std::vector<int> expected;
                int expectedGroups = plainFindRepeats(score, expected, length, minimum, start, end);
                Array<int> marks;
                EXPECT_EQ(score.findRepeats(marks, length, minimum, start, end), expectedGroups);
                EXPECT_EQ(values(marks), expected)
                    << "piece " << piece << " window " << length << " minimum " << minimum
                    << " from " << start << " to " << end << "\n"
                    << text;
            }
        }
    }
}

}  // namespace
}  // namespace tonaria
