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

void load(HumdrumScore& score, std::initializer_list<const char*> lines)
{
    testing_support::readScoreLines(score, lines);
}

template <typename T>
std::vector<T> values(const DynArray<T>& array)
{
    return std::vector<T>(array.begin(), array.end());
}

TEST(MetricLevels, FourFour)
{
    HumdrumScore score;
    load(score, {
                    "**kern",  // 0
                    "*M4/4",   // 1
                    "4c",      // 2: beat 1
                    "8d",      // 3: beat 2
                    "8e",      // 4: beat 2.5
                    "16f",     // 5: beat 3
                    "16g",     // 6: beat 3.25
                    "8a",      // 7: beat 3.5
                    "12b",     // 8: beat 4
                    "12cc",    // 9: beat 4 1/3
                    "12dd",    // 10: beat 4 2/3
                    "=2",      // 11
                    "1c",      // 12: beat 1
                    "*-",      // 13
                });
    Array<int> levels;
    levels.append(7);  // replaced, not appended to
    // Runs the rhythm analysis itself when it has not run yet.
    score.getMetricLevels(levels);
    EXPECT_TRUE(score.isRhythmAnalyzed());
    EXPECT_EQ(values<int>(levels), (std::vector<int>{0, 0, -2, 0, 1, -1, 2, 1, 0, 0, 0, 0, -2, 0}));
}

TEST(MetricLevels, CompoundMeterInEighths)
{
    // "*M6/8" counts in eighths (beats 1, 4, 5, 5.5, 6): beat 5 is strong
    // by its odd number, beat 6 as the start of a group of three.
    HumdrumScore score;
    load(score, {"**kern", "*M6/8", "4.c", "8d", "16e", "16f", "8g", "*-"});
    Array<int> levels;
    score.getMetricLevels(levels);
    EXPECT_EQ(values<int>(levels), (std::vector<int>{0, 0, -2, 0, -1, 1, -1, 0}));
}

// Kept apart for readability: one note of the list.
struct Note {
    double absBeat;
    int pitch;
    double duration;
    double weight;
    bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Note& n)
{
    return out << "{" << n.absBeat << ", " << n.pitch << ", " << n.duration << ", " << n.weight
               << "}";
}

std::vector<Note> noteList(HumdrumScore& score, int first, int last)
{
    DynArray<double> absBeats;
    DynArray<int> pitches;
    DynArray<double> durations;
    DynArray<double> weights;
    score.getNoteList(absBeats, pitches, durations, weights, first, last);
    EXPECT_EQ(pitches.getSize(), absBeats.getSize());
    EXPECT_EQ(pitches.getSize(), durations.getSize());
    EXPECT_EQ(pitches.getSize(), weights.getSize());
    std::vector<Note> notes;
    for (int k = 0; k < pitches.getSize(); k++) {
        notes.push_back({absBeats[k], pitches[k], durations[k], weights[k]});
    }
    return notes;
}

class NoteListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        load(score, {
                        "**kern\t**kern",  // 0
                        "*M4/4\t*M4/4",    // 1
                        "2c[\t4e",         // 2: beat 1, weight 4
                        ".\t4f",           // 3: beat 2, weight 1
                        "4c]\t2g",         // 4: beat 3, weight 2
                        "4d\t.",           // 5: beat 4, weight 1
                        "*-\t*-",          // 6
                    });
    }
    HumdrumScore score;
};

TEST_F(NoteListTest, TiesCountOnceWithTheirWholeLength)
{
    const std::vector<Note> whole = {
        {0, 162, 3, 4}, {0, 174, 1, 4}, {1, 179, 1, 1}, {2, 185, 2, 2}, {3, 168, 1, 1}};
    EXPECT_EQ(noteList(score, 0, 6), whole);
    // A last line of 0 or less runs to the end; reversed bounds are swapped.
    EXPECT_EQ(noteList(score, 0, 0), whole);
    EXPECT_EQ(noteList(score, 6, 2), whole);
}

TEST_F(NoteListTest, NotesSoundingAtTheStartOfTheRange)
{
    // The tied c held at line 3 counts there, with its whole tied length
    // and the weight of the line where it began.
    EXPECT_EQ(noteList(score, 3, 5),
              (std::vector<Note>{{1, 162, 3, 4}, {1, 179, 1, 1}, {2, 185, 2, 2}, {3, 168, 1, 1}}));
    EXPECT_EQ(noteList(score, 5, 3), noteList(score, 3, 5));
    // Later "." tokens are held notes, not new ones.
    EXPECT_EQ(noteList(score, 5, 5), (std::vector<Note>{{3, 168, 1, 1}, {3, 185, 2, 2}}));
}

TEST(NoteList, ATieOnALaterNoteOfAChord)
{
    // The e counts once, where it began, with its whole tied length.
    HumdrumScore score;
    load(score, {"**kern", "*M4/4", "4c 4e[", "4d 4e]", "*-"});
    EXPECT_EQ(noteList(score, 0, 0),
              (std::vector<Note>{{0, 162, 1, 4}, {0, 174, 2, 4}, {1, 168, 1, 1}}));
}

TEST(NoteList, RestsAndLongSubtokens)
{
    HumdrumScore score;
    const std::string chord = "4c 4" + std::string(300, 'L') + "e";
    load(score, {"**kern\t**kern", (chord + "\t4r").c_str(), "*-\t*-"});
    EXPECT_EQ(noteList(score, 0, 0), (std::vector<Note>{{0, 162, 1, 4}, {0, 174, 1, 4}}));
}

TEST(KeyCorrelation, ProfilesAndTies)
{
    double scores[24];
    double histogram[12];
    const double durations[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

    // C E G (base-12 numbers of any octave).
    const int cMajor[] = {48, 52, 55};
    EXPECT_EQ(HumdrumScore::keyCorrelation(scores, histogram, cMajor, durations, 3, 0), 0);
    EXPECT_NEAR(scores[0], 0.8337828003122258, 1e-12);
    EXPECT_NEAR(scores[12], 0.4253224194579994, 1e-12);
    EXPECT_DOUBLE_EQ(histogram[0], 0.25);
    EXPECT_DOUBLE_EQ(histogram[4], 0.25);
    EXPECT_DOUBLE_EQ(histogram[1], 0.0);

    // A C E: A minor ranks above C major.
    const int aMinor[] = {57, 60, 64};
    EXPECT_EQ(HumdrumScore::keyCorrelation(scores, histogram, aMinor, durations, 3, 0), 21);
    EXPECT_NEAR(scores[21], 0.888553105488651, 1e-12);
    EXPECT_GT(scores[21], scores[0]);

    // All twelve classes alike: no variance, every score 0, key 0.
    const int chromatic[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(HumdrumScore::keyCorrelation(scores, histogram, chromatic, durations, 12, 1), 0);
    for (double s : scores) {
        EXPECT_EQ(s, 0.0);
    }

    // No notes at all.
    scores[5] = 9.0;
    EXPECT_EQ(HumdrumScore::keyCorrelation(scores, histogram, cMajor, durations, 0, 1), 0);
    for (double s : scores) {
        EXPECT_EQ(s, 0.0);
    }
}

TEST(KeyCorrelation, DurationWeighting)
{
    double scores[24];
    double histogram[12];
    // A long C under short D, F and A.
    const int pitches[] = {48, 50, 53, 57};
    const double durations[] = {8, 0.25, 0.25, 0.25};
    EXPECT_EQ(HumdrumScore::keyCorrelation(scores, histogram, pitches, durations, 4, 1), 0);
    EXPECT_DOUBLE_EQ(histogram[0], 2.0);
    EXPECT_DOUBLE_EQ(histogram[2], 0.0625);
    // Without weighting every note counts a quarter: F major.
    EXPECT_EQ(HumdrumScore::keyCorrelation(scores, histogram, pitches, durations, 4, 0), 5);
    EXPECT_DOUBLE_EQ(histogram[0], 0.25);
}

TEST(AnalyzeKey, OnScoreRanges)
{
    HumdrumScore score;
    load(score, {
                    "**kern",         // 0
                    "*M4/4",          // 1
                    "4A",             // 2
                    "4c",             // 3
                    "4e",             // 4
                    "4a",             // 5
                    "=2",             // 6
                    "4c 4e 4g",       // 7
                    "4g",             // 8
                    "2c",             // 9
                    "*-",             // 10
                });
    DynArray<double> scores;
    EXPECT_EQ(score.analyzeKey(scores, 2, 5, 1), 21);
    ASSERT_EQ(scores.getSize(), 24);
    EXPECT_EQ(score.analyzeKey(scores, 7, 9, 1), 0);
    EXPECT_GT(scores[0], scores[21]);
    // A range without notes.
    EXPECT_EQ(score.analyzeKey(scores, 0, 1, 1), 0);
    for (double s : scores) {
        EXPECT_EQ(s, 0.0);
    }
}

}  // namespace
}  // namespace tonaria
