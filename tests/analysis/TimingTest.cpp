#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "AnalysisTestUtil.h"
#include "FatalTesting.h"
#include "tonaria/analysis/HumdrumScore.h"

namespace tonaria {
namespace {

void loadTiming(HumdrumScore& score, std::initializer_list<const char*> lines)
{
    testing_support::readScoreLines(score, lines);
}

std::vector<double> valuesOf(const Array<double>& values)
{
    return std::vector<double>(values.begin(), values.end());
}

using Values = std::vector<double>;

TEST(TempoPerLine, MarkingsApplyFromTheirLineOn)
{
    HumdrumScore score;
    loadTiming(score, {"**kern\t**koto\t**kern", "*MM[Allegro]\t*MM200\t*", "4c\ta\t4e",
                       "*\t*\t*MM72", "4d\ta\t4f", "*MM80\t*\t*MM90", "4e\ta\t4g", "*-\t*-\t*-"});
    Array<double> tempos;
    score.getTempoPerLine(tempos, 60.0);
    // A name without a number, and the **koto marking, change nothing; of
    // two markings on one line the first **kern one counts.
    EXPECT_EQ(valuesOf(tempos), (Values{60, 60, 60, 72, 72, 80, 80, 80}));

    HumdrumScore none;
    loadTiming(none, {"**kern", "4c", "*-"});
    Array<double> reused(10);
    none.getTempoPerLine(reused, 96.5);
    EXPECT_EQ(valuesOf(reused), (Values{96.5, 96.5, 96.5}));
}

TEST(MeterPerLine, SimpleAndCompoundMeters)
{
    struct Case {
        const char* meter;
        int options;
        double beats;
        double beatDuration;
    };
    const Case cases[] = {
        {"*M3/4", 0, 3, 1.0},
        {"*M4/4", METER_COMPOUND, 4, 1.0},
        {"*M6/8", 0, 6, 0.5},
        {"*M6/8", METER_COMPOUND, 2, 1.5},
        {"*M3/8", METER_COMPOUND, 3, 0.5},
        {"*M12/8", METER_COMPOUND, 4, 1.5},
        {"*M2/2", 0, 2, 2.0},
        // No denominator, or a zero one: the meter in force stays.
        {"*M4", 0, 2, 1.0},
        {"*M3/0", 0, 2, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meter);
        HumdrumScore score;
        loadTiming(score, {"**kern\t**kern", "*\t*M2/4", "4c\t4d", "*\t*", "*text\t*", "4e\t4f",
                           "*-\t*-"});
        score[4].setToken(1, c.meter);
        Array<double> beats;
        Array<double> beatDurations;
        score.getMeterPerLine(beats, beatDurations, c.options);
        EXPECT_EQ(valuesOf(beats), (Values{-1, 2, 2, 2, c.beats, c.beats, c.beats}));
        EXPECT_EQ(valuesOf(beatDurations), (Values{-1, 1, 1, 1, c.beatDuration, c.beatDuration,
                                                   c.beatDuration}));
        Array<double> alone;
        score.getBeatDurations(alone, c.options);
        EXPECT_EQ(valuesOf(alone), valuesOf(beatDurations));
    }
}

TEST(MeterPerLine, NoMeterAndOtherSpines)
{
    HumdrumScore score;
    loadTiming(score, {"**kern\t**text", "*\t*M3/4", "4c\tla", "*-\t*-"});
    Array<double> beats;
    Array<double> beatDurations;
    score.getMeterPerLine(beats, beatDurations);
    EXPECT_EQ(valuesOf(beats), (Values{-1, -1, -1, -1}));
    EXPECT_EQ(valuesOf(beatDurations), (Values{-1, -1, -1, -1}));
}

struct TieCase {
    std::vector<const char*> lines;
    int line;
    int field;
    int subtoken;
    double duration;
};

template <std::size_t N>
void expectTiedDurations(const TieCase (&cases)[N])
{
    for (const TieCase& c : cases) {
        std::string text;
        for (const char* line : c.lines) {
            text += std::string(line) + "\n";
        }
        SCOPED_TRACE(text);
        HumdrumScore score;
        std::istringstream input(text);
        score.read(input);
        EXPECT_EQ(score.getTiedDuration(c.line, c.field, c.subtoken), c.duration);
    }
}

TEST(TiedDuration, FollowsTheTieInItsTrack)
{
    const TieCase cases[] = {
        {{"**kern", "4c", "*-"}, 1, 0, 0, 1.0},
        {{"**kern", "4c[", "4c_", "2c]", "*-"}, 1, 0, 0, 4.0},
        // A different pitch ends the search without adding.
        {{"**kern", "4c[", "4d]", "*-"}, 1, 0, 0, 1.0},
        {{"**kern", "4c[", "4d_", "4c]", "*-"}, 1, 0, 0, 1.0},
        // Null tokens, barlines and untied notes are passed over; an open tie
        // keeps collecting continuations of its pitch.
        {{"**kern", "2c[", ".", "=1", "4c_", "4d", "4c_", "*-"}, 1, 0, 0, 4.0},
        // Only the tied note's own track counts.
        {{"**kern\t**kern", "4c[\t4c", "4d\t4c]", "4c]\t4e", "*-\t*-"}, 1, 0, 0, 2.0},
        {{"**kern", "4c[ 4e[", "*-"}, 1, 0, 2, 0.0},
        // Split halves share their track.
        {{"**kern", "2c[", "*^", "4c_\t4e", "*v\t*v", "4c]", "*-"}, 1, 0, 0, 4.0},
        // A later set of spines is another track.
        {{"**kern", "4c[", "*-", "**kern", "4c]", "*-"}, 1, 0, 0, 1.0},
    };
    expectTiedDurations(cases);
}

TEST(TiedDuration, AnyNoteOfAChordTies)
{
    const TieCase cases[] = {
        // The second note, into a second note or a first one; the third
        // across two lines.
        {{"**kern", "4c 4e[", "4c 4e]", "*-"}, 1, 0, 1, 2.0},
        {{"**kern", "4e  [4c", "4c] 4g", "*-"}, 1, 0, 1, 2.0},
        {{"**kern", "4c 4e 4g[", "4d 4f 4g_", "2e 2g]", "*-"}, 1, 0, 2, 4.0},
        // Two notes tied to a chord written in another order.
        {{"**kern", "4c[ 4e[", "2e] 2c]", "*-"}, 1, 0, 0, 3.0},
        {{"**kern", "4c[ 4e[", "2e] 2c]", "*-"}, 1, 0, 1, 3.0},
        // Into the second sub-spine of the track, past a first one without
        // tie marks.
        {{"**kern", "2c 2e[", "*^", "4g\t4c 4e]", "*v\t*v", "*-"}, 1, 0, 1, 3.0},
        // Another note's tie mark stops the tie without adding, also when
        // it is in the field where the tied note goes on unmarked, and also
        // when a later field of the track holds the tied note's mark.
        {{"**kern", "4c 4e[", "4c 4f]", "4e]", "*-"}, 1, 0, 1, 1.0},
        {{"**kern", "4c 4e[", "4c_ 4e", "4e]", "*-"}, 1, 0, 1, 1.0},
        {{"**kern", "4e[", "*^", "4c]\t4e]", "*v\t*v", "*-"}, 1, 0, 0, 1.0},
        // A continuation of the key goes on even if the key also ends in
        // the same chord.
        {{"**kern", "4c[", "4c] 8c_", "4c]", "*-"}, 1, 0, 0, 2.5},
        // A tie on first notes only, as it always was: the untied notes
        // beside it change nothing.
        {{"**kern", "4c[ 4e", "4c_ 4g", "2c] 2e", "*-"}, 1, 0, 0, 4.0},
    };
    expectTiedDurations(cases);
}

TEST(TiedDuration, LinesWithoutSpineInformationArePassedOver)
{
    // A line set anew after the spine analysis has no track yet; the tie
    // goes on past it to the later lines of its own track.
    for (const char* replaced : {"=2", "4d"}) {
        SCOPED_TRACE(replaced);
        HumdrumScore score;
        loadTiming(score, {"**kern", "4c[", "=1", "4c]", "*-"});
        score[2].setLine(replaced);
        EXPECT_EQ(score.getTiedDuration(1, 0, 0), 2.0);
    }
}

TEST(TiedDuration, LongSubtokenIsReadWhole)
{
    // Editorial marks may make a note text longer than any fixed buffer;
    // the tie mark at its end must still count.
    std::string note = "4c" + std::string(300, 'J') + "[";
    std::string text = "**kern\n" + note + " 4e\n4c]\n*-\n";
    HumdrumScore score;
    std::istringstream input(text);
    score.read(input);
    EXPECT_EQ(score.getTiedDuration(1, 0, 0), 2.0);
    EXPECT_EQ(score.getTiedDuration(1, 0, 1), 1.0);
}

TEST(TiedDuration, OpenTiesInALongScoreStayFast)
{
    // Every note of the second spine starts a tie that never ends, while
    // the first spine goes on for 100000 lines.
    std::string text = "**kern\t**kern\n4c[\t4d[\n";
    for (int i = 0; i < 100000; i++) {
        text += "4e\t.\n";
    }
    text += "*\t*-\n4e\n*-\n";
    HumdrumScore score;
    std::istringstream input(text);
    score.read(input);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(score.getTiedDuration(1, 1, 0), 1.0);
    EXPECT_EQ(score.getTiedDuration(1, 0, 0), 1.0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_LT(seconds, 1.0);
}

TEST(TiedDuration, LongTiesAndManyOpenTies)
{
    // The first spine ties triplet quarters across long stretches of the
    // second; its sum must be the walk's, added in order, and an edit made
    // through the score's own operations must be seen.
    std::string text = "**kern\t**kern\n6c[\t4e\n";
    double expected = 2.0 / 3.0;
    for (int chunk = 0; chunk < 3; chunk++) {
        for (int i = 0; i < 400; i++) {
            text += ".\t4e\n";
        }
        text += "6c_\t4e\n";
        expected += 2.0 / 3.0;
    }
    for (int i = 0; i < 400; i++) {
        text += ".\t4e\n";
    }
    text += "6c]\t4e\n";
    expected += 2.0 / 3.0;
    // Then every line of the first spine starts a tie that is never closed.
    for (int i = 0; i < 20000; i++) {
        text += "4d[\t4e\n";
    }
    text += "*-\t*-\n";
    HumdrumScore score;
    std::istringstream input(text);
    score.read(input);
    EXPECT_EQ(score.getTiedDuration(1, 0, 0), expected);
    // A continuation is not a tie start: it is its own note value.
    EXPECT_EQ(score.getTiedDuration(402, 0, 0), 2.0 / 3.0);

    auto begin = std::chrono::steady_clock::now();
    const int firstOpen = score.getNumLines() - 20001;
    for (int i = firstOpen; i < score.getNumLines() - 1; i++) {
        ASSERT_EQ(score.getTiedDuration(i, 0, 0), 1.0) << i;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_LT(seconds, 2.0);

    score.appendLine("4d]");
    score[firstOpen + 1].setToken(0, "4d]");
    EXPECT_EQ(score.getTiedDuration(firstOpen, 0, 0), 2.0);
}

// The random scores below are made of these tokens only, so that what a
// tie should add up to can be read off the generator's own record of the
// score: keys (c 60, d 62, e 64) and lengths in quarter notes written out by
// hand, tracks known from how the spines were split.
struct TiePiece {
    char mark;  // '_' continues a tie, ']' ends one
    int key;
    double duration;
};
struct TieStart {
    int piece;
    int key;
    double length;
};
struct TieToken {
    const char* text;
    std::vector<TiePiece> marked;  // the pieces with a tie mark, in order
    std::vector<TieStart> starts;  // the pieces with '['
};

const TieToken kUnmarked[] = {
    {".", {}, {}},
    {".", {}, {}},
    {".", {}, {}},
    {"4c", {}, {}},
    {"4c[", {}, {{0, 60, 1}}},
    {"4e[ 4c[", {}, {{0, 64, 1}, {1, 60, 1}}},
    {"4d[", {}, {{0, 62, 1}}},
    {"4c 8e[", {}, {{1, 64, 4.0 / 8}}},
    {"4e 4d 2c[", {}, {{2, 60, 2}}},
};
const TieToken kMarked[] = {
    {"4c_", {{'_', 60, 1}}, {}},
    {"4c]", {{']', 60, 1}}, {}},
    {"8d_", {{'_', 62, 4.0 / 8}}, {}},
    {"8d]", {{']', 62, 4.0 / 8}}, {}},
    {"12c_", {{'_', 60, 4.0 / 12}}, {}},
    {"2c]", {{']', 60, 2}}, {}},
    {"4c_ 4e", {{'_', 60, 1}}, {}},
    {"4d_", {{'_', 62, 1}}, {}},
    {"8e_ 8c", {{'_', 64, 4.0 / 8}}, {}},
    {"16c]", {{']', 60, 4.0 / 16}}, {}},
    {"4d 4c_", {{'_', 60, 1}}, {}},
    {"8e 8d]", {{']', 62, 4.0 / 8}}, {}},
    {"4c] 8e_", {{']', 60, 1}, {'_', 64, 4.0 / 8}}, {}},
    {"8e] 8d_ 2c]", {{']', 64, 4.0 / 8}, {'_', 62, 4.0 / 8}, {']', 60, 2}}, {}},
    {"4c] 16c_", {{']', 60, 1}, {'_', 60, 4.0 / 16}}, {}},
};

// One data line as generated: its line number and, per field, the track
// and the token.
struct RecordedLine {
    int line;
    std::vector<std::pair<int, const TieToken*>> fields;
};

// What a tie started at (line, track) with this key and length adds up to,
// read from the record: on each later line the first token of the track
// with a tie mark decides; a continuation of the key adds and goes on, else
// an end of the key adds and stops, else the tie stops.
double naiveTie(const std::vector<RecordedLine>& record, size_t from, int track, int key,
                double length)
{
    double total = length;
    for (size_t i = from + 1; i < record.size(); i++) {
        const TieToken* decisive = nullptr;
        for (const auto& [fieldTrack, token] : record[i].fields) {
            if (fieldTrack == track && !token->marked.empty()) {
                decisive = token;
                break;
            }
        }
        if (decisive == nullptr) {
            continue;
        }
        const TiePiece* goesOn = nullptr;
        const TiePiece* ends = nullptr;
        for (const TiePiece& piece : decisive->marked) {
            const TiePiece*& found = piece.mark == '_' ? goesOn : ends;
            if (piece.key == key && found == nullptr) {
                found = &piece;
            }
        }
        if (goesOn != nullptr) {
            total += goesOn->duration;
            continue;
        }
        if (ends != nullptr) {
            total += ends->duration;
        }
        return total;
    }
    return total;
}

TEST(TiedDuration, LongScoresAgreeWithANaiveReading)
{
    // Random two-spine scores whose first spine splits and joins, full of
    // ties that run for hundreds of lines, stop on another key, end with
    // another key, start, go on and end on any note of a chord, and never
    // close: every tie start, in line
    // order on one score and afresh on copies, must give the naive reading's
    // sum to the last bit.
    std::mt19937 random(20261222);
    // Fewer tie marks each round, so the ties grow longer.
    for (double markShare : {0.3, 0.02, 0.003}) {
        SCOPED_TRACE(markShare);
        std::string text = "**kern\t**kern\n";
        std::vector<RecordedLine> record;
        int lineNumber = 1;
        bool split = false;
        auto token = [&]() -> const TieToken* {
            if (std::uniform_real_distribution<double>(0.0, 1.0)(random) < markShare) {
                return &kMarked[std::uniform_int_distribution<size_t>(0, std::size(kMarked) - 1)(random)];
            }
            return &kUnmarked[std::uniform_int_distribution<size_t>(0, std::size(kUnmarked) - 1)(random)];
        };
        for (int i = 0; i < 2500; i++, lineNumber++) {
            const int what = std::uniform_int_distribution<int>(0, 99)(random);
            if (what == 0) {
                text += split ? "*v\t*v\t*\n" : "*^\t*\n";
                split = !split;
            } else if (what < 4) {
                text += split ? "=\t=\t=\n" : "=\t=\n";
            } else if (what < 6) {
                text += split ? "!\t!\t!\n" : "!\t!\n";
            } else {
                RecordedLine data{lineNumber, {}};
                std::vector<int> tracks = split ? std::vector<int>{1, 1, 2} : std::vector<int>{1, 2};
                for (size_t f = 0; f < tracks.size(); f++) {
                    data.fields.push_back({tracks[f], token()});
                    text += std::string(f == 0 ? "" : "\t") + data.fields.back().second->text;
                }
                text += "\n";
                record.push_back(data);
            }
        }
        text += split ? "*-\t*-\t*-\n" : "*-\t*-\n";
        HumdrumScore score;
        std::istringstream input(text);
        score.read(input);
        int asked = 0;
        for (size_t r = 0; r < record.size(); r++) {
            const RecordedLine& data = record[r];
            for (size_t f = 0; f < data.fields.size(); f++) {
                const auto& [track, token] = data.fields[f];
                for (const auto& [piece, key, length] : token->starts) {
                    const double expected = naiveTie(record, r, track, key, length);
                    const int line = data.line, field = static_cast<int>(f);
                    ASSERT_EQ(score.getTiedDuration(line, field, piece), expected)
                        << line << " " << field << " " << piece;
                    if (asked++ % 8 == 0) {
                        HumdrumScore fresh(score);
                        ASSERT_EQ(fresh.getTiedDuration(line, field, piece), expected)
                            << line << " " << field << " " << piece;
                    }
                }
            }
        }
        EXPECT_GT(asked, 100);
    }
}

TEST(TiedDuration, BadIndexes)
{
    HumdrumScore score;
    loadTiming(score, {"**kern", "4c", "*-"});
    EXPECT_FATAL(score.getTiedDuration(3, 0, 0), Stream::Error,
                 "Error: maximum line index is: 2, but you asked for line index: 3");
    EXPECT_FATAL(score.getTiedDuration(1, 1, 0), Stream::Error,
                 "Error trying to access invalid spine field: 1");
}

class NeighbourNotes : public ::testing::Test {
protected:
    void SetUp() override
    {
        loadTiming(score, {"**kern\t**kern", "4c\t2e", "!\t!", "4d\t.", "*^\t*", "8f\t8a\t4g",
                           ".\t8b\t.", "*v\t*v\t*", "2e\t4a", ".\t4b", "*-\t*-"});
        score.analyzeRhythm("4");
    }
    HumdrumScore score;
};

TEST_F(NeighbourNotes, PreviousNoteSkipsNullTokens)
{
    EXPECT_STREQ(score.getPreviousNote(1, 0), "");
    EXPECT_STREQ(score.getPreviousNote(3, 0), "4c");
    EXPECT_STREQ(score.getPreviousNote(5, 2), "2e");
    // The right half of the split has no earlier token of its own, so the
    // first field of its track is the one before the split.
    EXPECT_STREQ(score.getPreviousNote(5, 1), "4d");
    // After the join the spine continues the left half.
    EXPECT_STREQ(score.getPreviousNote(8, 0), "8f");
    int field = 7;
    EXPECT_EQ(score.findPreviousNote(field, 3, 1), 1);
    EXPECT_EQ(field, 1);
    EXPECT_EQ(score.findPreviousNote(field, 1, 1), -1);
    EXPECT_EQ(field, -1);
}

TEST_F(NeighbourNotes, NextNoteFollowsTheSounding)
{
    EXPECT_STREQ(score.getNextNote(1, 0), "4d");
    // The half note of the second spine ends after the split.
    EXPECT_STREQ(score.getNextNote(1, 1), "4g");
    EXPECT_STREQ(score.getNextNote(5, 1), "8b");
    // The found token may be a null token.
    EXPECT_STREQ(score.getNextNote(5, 0), ".");
    // The last notes have no next note.
    EXPECT_STREQ(score.getNextNote(9, 1), "");
    EXPECT_STREQ(score.getNextNote(8, 0), "");
    int field = 7;
    EXPECT_EQ(score.findNextNote(field, 1, 0, 1), 3);
    EXPECT_EQ(field, 0);
    EXPECT_EQ(score.findNextNote(field, 9, 1, 1), -1);
    EXPECT_EQ(field, -1);
}

}  // namespace
}  // namespace tonaria
