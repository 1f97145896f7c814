#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CorpusFiles.h"
#include "TestFiles.h"
#include "FatalTesting.h"
#include "tonaria/analysis/HumdrumScore.h"

namespace tonaria {
namespace {

using Lines = std::vector<std::string>;

void load(HumdrumScore& score, const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    std::istringstream input(text);
    score.read(input);
}

Lines textOf(const HumdrumScore& score)
{
    Lines lines;
    for (int i = 0; i < score.getNumLines(); i++) {
        lines.push_back(score.getLine(i));
    }
    return lines;
}

// The merge of two scores given as lines; the walk ends with one newline
// more, which reads back as an empty last line.
Lines combined(const Lines& first, const Lines& second)
{
    HumdrumScore a;
    HumdrumScore b;
    load(a, first);
    load(b, second);
    HumdrumScore result;
    EXPECT_EQ(result.combine(a, b), 1);
    EXPECT_TRUE(result.isRhythmAnalyzed());
    EXPECT_EQ(result.getTotalDuration(), a.getTotalDuration());
    Lines lines = textOf(result);
    EXPECT_FALSE(lines.empty());
    if (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// The same lines with the two columns of every line exchanged.
Lines swapColumns(const Lines& lines)
{
    Lines swapped;
    for (const std::string& line : lines) {
        size_t tab = line.find('\t');
        swapped.push_back(tab == std::string::npos
                              ? line
                              : line.substr(tab + 1) + "\t" + line.substr(0, tab));
    }
    return swapped;
}

TEST(Combine, LinesOfTheSameMomentShareALine)
{
    EXPECT_EQ(combined({"**kern", "4c", "4d", "*-"}, {"**kern", "4e", "4f", "*-"}),
              (Lines{"**kern\t**kern", "4c\t4e", "4d\t4f", "*-\t*-"}));
    // A line without a partner at its moment is completed with ".".
    EXPECT_EQ(combined({"**kern", "2c", "*-"}, {"**kern", "4e", "4f", "*-"}),
              (Lines{"**kern\t**kern", "2c\t4e", ".\t4f", "*-\t*-"}));
    EXPECT_EQ(combined({"**kern", "4e", "4f", "*-"}, {"**kern", "2c", "*-"}),
              (Lines{"**kern\t**kern", "4e\t2c", "4f\t.", "*-\t*-"}));
}

TEST(Combine, CompletionsByKindInBothDirections)
{
    // A line alone is completed with "." after it; before it, where "."
    // would make the line read back as data, with a token of its own kind.
    // Interpretations meeting other lines at one moment take "*" on
    // either side.
    struct Case {
        const char* what;
        Lines first;
        Lines second;
        Lines expected;  // with first to the left
        Lines swapped;   // with second to the left; empty: the mirror image
    };
    const std::vector<Case> cases = {
        // A barline where the other file has data: "--" there, and the data
        // line follows at the same moment.
        {"barline and data",
         {"**kern", "4c", "=2", "4d", "*-"},
         {"**kern", "4e", "4f", "*-"},
         {"**kern\t**kern", "4c\t4e", "=2\t--", "4d\t4f", "*-\t*-"},
         {}},
        // An interpretation comes first, with null interpretations.
        {"interpretation and data",
         {"**kern", "4c", "*clefF4", "4d", "*-"},
         {"**kern", "4e", "4f", "*-"},
         {"**kern\t**kern", "4c\t4e", "*clefF4\t*", "4d\t4f", "*-\t*-"},
         {}},
        {"interpretation and barline",
         {"**kern", "4c", "*clefF4", "=2", "4d", "*-"},
         {"**kern", "4e", "=2", "4f", "*-"},
         {"**kern\t**kern", "4c\t4e", "*clefF4\t*", "=2\t=2", "4d\t4f", "*-\t*-"},
         {}},
        {"interpretation and local comment",
         {"**kern", "4c", "*clefF4", "4d", "*-"},
         {"**kern", "4e", "! note", "4f", "*-"},
         {"**kern\t**kern", "4c\t4e", "*clefF4\t*", "!\t! note", "4d\t4f", "*-\t*-"},
         {"**kern\t**kern", "4e\t4c", "*\t*clefF4", "! note\t.", "4f\t4d", "*-\t*-"}},
        // A local comment comes before the notes and barlines of its moment.
        {"local comment and data",
         {"**kern", "4c", "! note", "4d", "*-"},
         {"**kern", "4e", "4f", "*-"},
         {"**kern\t**kern", "4c\t4e", "! note\t.", "4d\t4f", "*-\t*-"},
         {"**kern\t**kern", "4e\t4c", "!\t! note", "4f\t4d", "*-\t*-"}},
        {"local comment and barline",
         {"**kern", "4c", "! note", "=2", "4d", "*-"},
         {"**kern", "4e", "=2", "4f", "*-"},
         {"**kern\t**kern", "4c\t4e", "! note\t.", "=2\t=2", "4d\t4f", "*-\t*-"},
         {"**kern\t**kern", "4e\t4c", "!\t! note", "=2\t=2", "4f\t4d", "*-\t*-"}},
        // At different moments time decides.
        {"interpretation in the middle of a note",
         {"**kern", "2c", "*clefG2", "*-"},
         {"**kern", "4e", "*clefF4", "4f", "*-"},
         {"**kern\t**kern", "2c\t4e", "*\t*clefF4", ".\t4f", "*clefG2\t*", "*-\t*-"},
         {"**kern\t**kern", "4e\t2c", "*clefF4\t.", "4f\t.", "*\t*clefG2", "*-\t*-"}},
        {"barline in the middle of a note",
         {"**kern", "2c", "*clefG2", "*-"},
         {"**kern", "4e", "=2", "4f", "*-"},
         {"**kern\t**kern", "2c\t4e", "=2\t=2", ".\t4f", "*clefG2\t*", "*-\t*-"},
         {"**kern\t**kern", "4e\t2c", "=2\t.", "4f\t.", "*\t*clefG2", "*-\t*-"}},
        {"local comment in the middle of a note",
         {"**kern", "2c", "*-"},
         {"**kern", "4e", "! note", "4f", "*-"},
         {"**kern\t**kern", "2c\t4e", "!\t! note", ".\t4f", "*-\t*-"},
         {"**kern\t**kern", "4e\t2c", "! note\t.", "4f\t.", "*-\t*-"}},
        // The line that ends a file's spines waits for the other file.
        {"end of spines against a grace note",
         {"**kern", "4c", "*-"},
         {"**kern", "4e", "8fq", "*-"},
         {"**kern\t**kern", "4c\t4e", ".\t8fq", "*-\t*-"},
         {}},
        {"end of spines against a final barline",
         {"**kern", "4c", "*-"},
         {"**kern", "4e", "==", "*-"},
         {"**kern\t**kern", "4c\t4e", "==\t==", "*-\t*-"},
         {"**kern\t**kern", "4e\t4c", "==\t.", "*-\t*-"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(combined(c.first, c.second), c.expected) << c.what;
        EXPECT_EQ(combined(c.second, c.first),
                  c.swapped.empty() ? swapColumns(c.expected) : c.swapped)
            << c.what << ", swapped";
    }
}

TEST(Combine, JoinsAndNullLinesKeepTheirMeaning)
{
    // Joins of both files at one moment: side by side, the four "*v" would
    // join all four spines into one.
    EXPECT_EQ(combined({"**kern", "*^", "4c\t4e", "*v\t*v", "4d", "*-"},
                       {"**kern", "*^", "4f\t4g", "*v\t*v", "4a", "*-"}),
              (Lines{"**kern\t**kern", "*^\t*^", "4c\t4e\t4f\t4g", "*v\t*v\t*\t*",
                     "*\t*v\t*v", "4d\t4a", "*-\t*-"}));
    // A line on which no note begins (only a syllable here) stays apart
    // from the notes of the other file, or its "." would sound again.
    const Lines withText = {"**kern\t**text", "4c\tla", ".\tli", "4d\tlo", "*-\t*-"};
    const Lines plain = {"**kern", "4e", "4f", "*-"};
    EXPECT_EQ(combined(withText, plain),
              (Lines{"**kern\t**text\t**kern", "4c\tla\t4e", ".\tli\t.", "4d\tlo\t4f",
                     "*-\t*-\t*-"}));
    EXPECT_EQ(combined(plain, withText),
              (Lines{"**kern\t**kern\t**text", "4e\t4c\tla", ".\t.\tli", "4f\t4d\tlo",
                     "*-\t*-\t*-"}));
}

TEST(Combine, MergedRhythmIsAnalysedAgain)
{
    HumdrumScore a;
    HumdrumScore b;
    load(a, {"**kern", "2c", "*clefG2", "*-"});
    load(b, {"**kern", "4e", "=2", "4f", "*-"});
    HumdrumScore result;
    result.combine(a, b);
    // "=2\t=2", ".\t4f": the barline takes no time, so the f starts at 1.
    ASSERT_EQ(std::string(result.getLine(3)), ".\t4f");
    EXPECT_EQ(result.getAbsBeat(3), 1.0);
    EXPECT_EQ(result.getDuration(2), 0.0);
    EXPECT_EQ(result.getDuration(3), 1.0);
}

TEST(Combine, BarlineCuttingANoteIsARhythmError)
{
    // The barline of the second file falls inside the dotted quarter of
    // the first, whose next line is data: "--" there is a rhythm error.
    HumdrumScore a;
    HumdrumScore b;
    load(a, {"**kern", "4.e", "8f", "*-"});
    load(b, {"**kern", "4c", "=2", "4d", "*-"});
    HumdrumScore result;
    ::testing::internal::CaptureStdout();
    FatalError error = testing_support::catchFatal([&] { result.combine(a, b); });
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(error.stream(), Stream::Output);
    EXPECT_EQ(error.message().rfind("Error in rhythm on line: 3", 0), 0u) << error.message();

    // With the barline's file first, "--" stands on the barline line,
    // which the rhythm analysis does not check.
    EXPECT_EQ(combined({"**kern", "4c", "=2", "4d", "*-"}, {"**kern", "4.e", "8f", "*-"}),
              (Lines{"**kern\t**kern", "4c\t4.e", "=2\t--", "4d\t.", ".\t8f", "*-\t*-"}));
}

TEST(Combine, LengthsMustAgree)
{
    HumdrumScore whole;
    HumdrumScore nearly;
    HumdrumScore longer;
    load(whole, {"**kern", "1c", "*-"});
    load(nearly, {"**kern", "1e", "1000f", "*-"});  // 4.004
    load(longer, {"**kern", "1e", "400f", "*-"});   // 4.01
    HumdrumScore result;
    EXPECT_EQ(result.combine(whole, nearly), 1);
    EXPECT_EQ(textOf(result),
              (Lines{"**kern\t**kern", "1c\t1e", ".\t1000f", "*-\t*-", ""}));
    HumdrumScore other;
    EXPECT_FATAL(other.combine(whole, longer), Stream::Output,
                 "Error: two files are not of same durational length\n4 compared to 4.01");
    EXPECT_FATAL(other.combine(longer, whole), Stream::Output,
                 "Error: two files are not of same durational length\n4.01 compared to 4");

    HumdrumScore empty1;
    HumdrumScore empty2;
    load(empty1, {"**kern", "*-"});
    load(empty2, {"**kern", "*-"});
    EXPECT_FATAL(other.combine(empty1, empty2), Stream::Output,
                 "Error: cannot process file with zero duration");
}

TEST(Combine, RecordsAndGlobalComments)
{
    // A record both files have is kept once, at the top (the second file's
    // copy); one only the first file has stays in its place.
    EXPECT_EQ(combined({"!!!COM: Someone", "!!!OTL: First", "**kern", "4c", "*-"},
                       {"!!!COM: Someone", "**kern", "4e", "*-"}),
              (Lines{"!!!COM: Someone", "!!!OTL: First", "**kern\t**kern", "4c\t4e", "*-\t*-"}));
    // A global comment of the first file is dropped when the second has it
    // among the lines following its current one at the same moment; the
    // second file's comments go to the top.
    EXPECT_EQ(combined({"**kern", "4c", "!! half way", "4d", "*-"},
                       {"**kern", "4e", "*clefG2", "!! half way", "4f", "*-"}),
              (Lines{"!! half way", "**kern\t**kern", "4c\t4e", "*\t*clefG2", "4d\t4f",
                     "*-\t*-"}));
    EXPECT_EQ(combined({"**kern", "4c", "!! first only", "4d", "*-"},
                       {"**kern", "4e", "4f", "*-"}),
              (Lines{"**kern\t**kern", "4c\t4e", "!! first only", "4d\t4f", "*-\t*-"}));
}

TEST(Combine, LinesBeforeTheSpinesBeginNeverStallTheWalk)
{
    // The second file's first field is not an exclusive interpretation, so
    // the two files never begin together: same-kind lines go side by side.
    HumdrumScore a;
    HumdrumScore b;
    load(a, {"**kern", "4c", "*-"});
    ::testing::internal::CaptureStdout();
    load(b, {"*\t**kern", "4e\t4f", "*-\t*-"});
    HumdrumScore result;
    result.combine(a, b);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(textOf(result), (Lines{"**kern\t*\t**kern", "4c\t4e\t4f", "*-\t*-\t*-", ""}));
}

TEST(Combine, SpinePathsAndChordsSurviveWritingAndReading)
{
    HumdrumScore a;
    HumdrumScore b;
    load(a, {"**kern", "*M2/4", "*^", "4c\t4e", "4d\t4f", "*v\t*v", "=2", "8d 8f", "8e", "4G[",
             "=3", "4G]", "4A", "=", "*-"});
    load(b, {"**kern", "*M2/4", "2g", "=2", "4a", "4b", "=3", "2cc", "=", "*-"});
    HumdrumScore result;
    result.combine(a, b);
    EXPECT_EQ(result.getTotalDuration(), 6.0);

    std::string path = testing_support::tempPath("combined.krn");
    result.write(path.c_str());
    HumdrumScore again(path.c_str());
    again.analyzeRhythm();
    ASSERT_GE(again.getNumLines(), result.getNumLines());
    for (int i = 0; i < result.getNumLines(); i++) {
        EXPECT_EQ(std::string(again.getLine(i)), std::string(result.getLine(i)));
        EXPECT_EQ(again.getDuration(i), result.getDuration(i)) << "line " << i;
        EXPECT_EQ(again.getAbsBeat(i), result.getAbsBeat(i)) << "line " << i;
    }
    EXPECT_EQ(again.getTotalDuration(), 6.0);
}

TEST(Combine, ListsCombineFromLeftToRight)
{
    HumdrumScore files[3];
    load(files[0], {"**kern", "4c", "*-"});
    load(files[1], {"**kern", "4e", "*-"});
    load(files[2], {"**kern", "8g", "8a", "*-"});
    const Lines expected = {"**kern\t**kern\t**kern", "4c\t4e\t8g", ".\t.\t8a", "*-\t*-\t*-"};

    HumdrumScore byObjects;
    EXPECT_EQ(byObjects.combine(3, files), 1);
    Lines lines = textOf(byObjects);
    lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(byObjects.isRhythmAnalyzed());

    HumdrumScore* pointers[3] = {&files[0], &files[1], &files[2]};
    HumdrumScore byPointers;
    EXPECT_EQ(byPointers.combine(3, pointers), 1);
    EXPECT_EQ(textOf(byPointers), textOf(byObjects));
}

TEST(Combine, ListsOfNoneOrOne)
{
    HumdrumScore single;
    load(single, {"**kern", "4c", "*-"});
    HumdrumScore receiver;
    load(receiver, {"**kern", "2d", "*-"});

    HumdrumScore* none[1] = {&single};
    EXPECT_EQ(receiver.combine(0, none), 0);
    EXPECT_EQ(textOf(receiver), (Lines{"**kern", "2d", "*-"}));

    // One file is copied, unanalysed as it was.
    EXPECT_EQ(receiver.combine(1, none), 1);
    EXPECT_EQ(textOf(receiver), (Lines{"**kern", "4c", "*-"}));
    EXPECT_FALSE(receiver.isRhythmAnalyzed());
}

TEST(Combine, IntoOneOfItsOwnInputs)
{
    HumdrumScore a;
    HumdrumScore b;
    load(a, {"**kern", "4c", "*-"});
    load(b, {"**kern", "4e", "*-"});
    a.combine(a, b);
    Lines lines = textOf(a);
    // The two-file form appends the merge to what the receiver holds.
    EXPECT_EQ(lines, (Lines{"**kern", "4c", "*-", "**kern\t**kern", "4c\t4e", "*-\t*-", ""}));
}

// Child exit codes of the corpus run.
constexpr int CHILD_PASSED = 0;
constexpr int CHILD_UNREADABLE = 1;  // the file itself stops with a message
constexpr int CHILD_MISMATCH = 3;
constexpr int CHILD_FAILED = 4;

// Every analysis of these files on one real score, then the score combined
// with a copy of itself: each data line pairs with its own copy and keeps
// its duration and absolute beat (a join beside a join may take two lines).
int analyseAndCombineWithItself(const char* path)
{
    std::cout.setstate(std::ios::failbit);  // warnings of the reader
    HumdrumScore score;
    try {
        HumdrumScore read(path);
        read.analyzeRhythm();
        score = read;
    } catch (const FatalError&) {
        return CHILD_UNREADABLE;
    }
    try {
        DynArray<ChordQuality> qualities;
        score.getChordQualities(qualities);
        DynArray<int> balance;
        score.getAttackBalance(balance);
        DynArray<double> scores;
        score.analyzeKey(scores, 0, 0, 1);
        Array<int> marks;
        score.findRepeats(marks, 4.0, 1);

        HumdrumScore first(score);
        HumdrumScore second(score);
        HumdrumScore result;
        result.combine(first, second);
        int k = 0;
        for (int i = 0; i < score.getNumLines(); i++) {
            if (score.getType(i) != LINE_DATA) {
                continue;
            }
            while (k < result.getNumLines() && result.getType(k) != LINE_DATA) {
                k++;
            }
            if (k == result.getNumLines() ||
                std::string(result.getLine(k)) !=
                    std::string(score.getLine(i)) + "\t" + score.getLine(i) ||
                result.getDuration(k) != score.getDuration(i) ||
                result.getAbsBeat(k) != score.getAbsBeat(i)) {
                std::cerr << "line " << i + 1 << " differs\n";
                return CHILD_MISMATCH;
            }
            k++;
        }
    } catch (const FatalError& e) {
        std::cerr << e.message() << "\n";
        return CHILD_FAILED;
    }
    return CHILD_PASSED;
}

TEST(CombineCorpus, EveryScoreCombinesWithItself)
{
    namespace fs = std::filesystem;
    const fs::path root(TONARIA_CORPUS_DIR);
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        GTEST_SKIP() << "no corpus at " << root;
    }
    std::vector<std::string> files = testing_support::krnFilesUnder(root);
    ASSERT_FALSE(files.empty());

    // Each file in a child of its own, a few at a time, so that a crash is
    // a failure of that file only.
    const size_t parallel = 8;
    std::vector<std::pair<pid_t, std::string>> running;
    std::vector<std::string> failures;
    int passed = 0;
    auto reap = [&]() {
        int status = 0;
        pid_t pid = ::wait(&status);
        auto it = std::find_if(running.begin(), running.end(),
                               [pid](const auto& job) { return job.first == pid; });
        if (it == running.end()) {
            return;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == CHILD_PASSED) {
            passed++;
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == CHILD_UNREADABLE) {
            // The reader's own corpus test covers these.
        } else {
            std::string how = WIFSIGNALED(status)
                                  ? " (signal " + std::to_string(WTERMSIG(status)) + ")"
                                  : " (status " + std::to_string(WEXITSTATUS(status)) + ")";
            failures.push_back(it->second + how);
        }
        running.erase(it);
    };
    for (const std::string& file : files) {
        while (running.size() >= parallel) {
            reap();
        }
        std::cout.flush();
        std::cerr.flush();
        pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(120);
            ::_exit(analyseAndCombineWithItself(file.c_str()));
        }
        ASSERT_GT(pid, 0);
        running.emplace_back(pid, file);
    }
    while (!running.empty()) {
        reap();
    }
    EXPECT_GT(passed, 0);
    EXPECT_TRUE(failures.empty()) << failures.size() << " files, the first: "
                                  << (failures.empty() ? "" : failures.front());
}

}  // namespace
}  // namespace tonaria
