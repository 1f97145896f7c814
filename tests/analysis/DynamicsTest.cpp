#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AnalysisTestUtil.h"
#include "FatalTesting.h"
#include "tonaria/analysis/Dynamics.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"

namespace tonaria {
namespace {

using Velocities = std::vector<int>;

// A score read and analysed in quarter notes, played at one quarter note a
// second: a line's time is its absolute beat.
class Dynamics : public ::testing::Test {
protected:
    void load(std::initializer_list<const char*> lines) { load(std::vector<std::string>(lines.begin(), lines.end())); }

    void load(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        std::istringstream input(text);
        map.reset();
        score.clear();
        score.read(input);
        score.analyzeRhythm("4", 0);
        std::vector<double> seconds;
        for (int i = 0; i < score.getNumLines(); i++) {
            seconds.push_back(score.getAbsBeat(i));
        }
        map.emplace(score, seconds);
    }

    // The velocity of each note that starts in field of the data lines
    // (rests and the ends of ties start none).
    Velocities notesOf(int field)
    {
        Velocities found;
        for (int i = 0; i < score.getNumLines(); i++) {
            const HumdrumLine& line = score[i];
            if (line.getType() == LINE_DATA && startsNote(line.getTokenView(field))) {
                found.push_back(map->velocity(i, field));
            }
        }
        return found;
    }

    // One **kern spine and its **dynam spine, a quarter note a line: each
    // entry is the dynamics field of one line ("." for none).
    Velocities played(std::initializer_list<const char*> dynamics)
    {
        std::vector<std::string> lines = {"**kern\t**dynam"};
        for (const char* field : dynamics) {
            lines.push_back(std::string("4c\t") + field);
        }
        lines.push_back("*-\t*-");
        load(lines);
        return notesOf(0);
    }

    HumdrumScore score;
    std::optional<DynamicsMap> map;
};

// ---------------------------------------------------------------------------
// Which notes a **dynam spine governs.

struct Association {
    const char* name;
    std::vector<const char*> lines;
    // Governing track of every track, from track 1 (0: none, or not **kern).
    std::vector<int> governors;
};

TEST_F(Dynamics, SpinesGovernThePartOrTheStavesToTheirLeft)
{
    const std::vector<Association> cases = {
        {"a piano: both staves of the part",
         {"**kern\t**kern\t**dynam", "*part1\t*part1\t*part1", "4c\t4e\tp", "*-\t*-\t*-"},
         {3, 3, 0}},
        {"parts: each **dynam its own, wherever the staves stand",
         {"**kern\t**dynam\t**kern\t**kern\t**dynam", "*part2\t*part2\t*part1\t*part1\t*part1",
          "4c\tp\t4e\t4g\tf", "*-\t*-\t*-\t*-\t*-"},
         {2, 0, 5, 5, 0}},
        {"no parts: the staves since the previous **dynam",
         {"**kern\t**dynam\t**kern\t**kern\t**dynam", "4c\tp\t4e\t4g\tf", "*-\t*-\t*-\t*-\t*-"},
         {2, 0, 5, 5, 0}},
        {"a part with no **dynam to its right stays unmarked",
         {"**kern\t**dynam\t**kern", "*part2\t*\t*part1", "4c\tp\t4e", "*-\t*-\t*-"},
         {2, 0, 0}},
        {"a keyboard on two part numbers: the other staff takes the **dynam to its right",
         {"**kern\t**kern\t**dynam", "*part2\t*part1\t*part1", "4c\t4e\tp", "*-\t*-\t*-"},
         {3, 3, 0}},
        {"ungoverned: the nearest **dynam to the right, not its part's, through other spines",
         {"**kern\t**text\t**kern\t**dynam\t**kern\t**dynam", "*part3\t*\t*part2\t*\t*part1\t*",
          "4c\tla\t4e\tp\t4g\tf", "*-\t*-\t*-\t*-\t*-\t*-"},
         {4, 0, 4, 0, 6, 0}},
        {"governed twice: the nearest **dynam to the right",
         {"**kern\t**dynam\t**kern\t**dynam", "*part1\t*\t*part1\t*", "4c\tp\t4e\tf",
          "*-\t*-\t*-\t*-"},
         {2, 0, 4, 0}},
        {"a part's **dynam to the left only serves when none is to the right",
         {"**kern\t**dynam\t**kern\t**text", "*part1\t*\t*part1\t*", "4c\tp\t4e\tla",
          "*-\t*-\t*-\t*-"},
         {2, 0, 2, 0}},
        {"a **dynam with no **kern to its left governs nothing",
         {"**dynam\t**kern", "p\t4c", "*-\t*-"},
         {0, 0}},
    };
    for (const Association& c : cases) {
        SCOPED_TRACE(c.name);
        HumdrumScore local;
        std::string text;
        for (const char* line : c.lines) {
            text += std::string(line) + "\n";
        }
        std::istringstream input(text);
        local.read(input);
        DynamicsMap association(local, std::vector<double>(static_cast<std::size_t>(local.getNumLines())));
        std::vector<int> governors;
        for (int track = 1; track <= local.getMaxTracks(); track++) {
            governors.push_back(association.governingTrack(track));
        }
        EXPECT_EQ(governors, c.governors);
    }
}

TEST_F(Dynamics, BothStavesOfAKeyboardOnTwoPartNumbersHearTheMarkings)
{
    load({"**kern\t**kern\t**dynam\t**kern", "*part2\t*part1\t*part1\t*part3", "4C\t4c\tpp\t4g",
          "4D\t4d\tsf\t4g", "4E\t4e\tf\t4g", "*-\t*-\t*-\t*-"});
    EXPECT_EQ(notesOf(0), (Velocities{33, 96, 96}));
    EXPECT_EQ(notesOf(1), (Velocities{33, 96, 96}));
    // Nothing to its right: the default.
    EXPECT_EQ(notesOf(3), (Velocities{64, 64, 64}));
}

TEST_F(Dynamics, AnUnmarkedPartKeepsTheDefaultVelocity)
{
    load({"**kern\t**kern\t**dynam\t**kern", "*part1\t*part1\t*part1\t*part2", "4c\t4e\tff\t4g",
          "4c\t4e\tsf\t4g", "*-\t*-\t*-\t*-"});
    EXPECT_EQ(notesOf(0), (Velocities{112, 127}));
    EXPECT_EQ(notesOf(1), (Velocities{112, 127}));
    EXPECT_EQ(notesOf(3), (Velocities{64, 64}));
}

// ---------------------------------------------------------------------------
// Levels and accents.

TEST_F(Dynamics, LevelsHoldFromTheirLineUntilTheNext)
{
    EXPECT_EQ(played({".", "ppp", ".", "pp", "p", "mp", "mf", "f", "ff", "fff", ".", "pf"}),
              (Velocities{64, 20, 20, 33, 49, 64, 80, 96, 112, 124, 124, 96}));
}

TEST_F(Dynamics, AccentsLastOneLineAndLiftTheLevel)
{
    struct Case {
        const char* level;
        const char* accent;
        int accented;
    };
    // max(level + 16, floor), at most 127; the level comes back after.
    const std::vector<Case> cases = {
        {"p", "sf", 96},   {"p", "sfz", 96},  {"p", "fz", 96},   {"p", "rf", 96},
        {"p", "rfz", 96},  {"f", "sf", 112},  {"ff", "sf", 127}, {"p", "ffz", 112},
        {"p", "sff", 112}, {"ff", "sff", 127}, {"fff", "fz", 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + c.accent);
        Velocities v = played({c.level, c.accent, "."});
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(v[1], c.accented);
        EXPECT_EQ(v[2], v[0]);
    }
    // Before any marking the accent lifts the default level.
    EXPECT_EQ(played({"sf", "."}), (Velocities{96, 64}));
}

TEST_F(Dynamics, FortePianoAccentsThenFallsToPiano)
{
    EXPECT_EQ(played({"f", "fp", ".", "."}), (Velocities{96, 112, 49, 49}));
    EXPECT_EQ(played({"pp", "sfp", ".", "fzp", "."}), (Velocities{33, 96, 49, 96, 49}));
}

TEST_F(Dynamics, EveryNoteOfAChordAndEveryStaffHearsTheMarking)
{
    load({"**kern\t**kern\t**dynam", "*part1\t*part1\t*", "4c 4e 4g\t4C\tp", "4c 4e\t4D\tfz",
          "*-\t*-\t*-"});
    EXPECT_EQ(notesOf(0), (Velocities{49, 96}));
    EXPECT_EQ(notesOf(1), (Velocities{49, 96}));
}

// ---------------------------------------------------------------------------
// Hairpins.

struct Hairpin {
    const char* name;
    std::vector<const char*> dynamics;  // one field a line, as played() takes them
    Velocities heard;
};

TEST_F(Dynamics, AHairpinReachesTheMarkingItLeadsIntoElseSwells)
{
    const std::vector<Hairpin> cases = {
        {"ended by the marking: from 49 at the opening to 96 three seconds later",
         {"p", "<", ".", ".", "f", "."},
         {49, 49, 65, 80, 96, 96}},
        {"the marking on the close's line", {"p <", ".", "[ f", "."}, {49, 73, 96, 96}},
        {"the marking on the next note's line: reached at the close", {"p <", ".", "[", "f", "."},
         {49, 73, 96, 96, 96}},
        {"a diminuendo to a softer marking on the next note's line", {"f >", ".", ".", "]", "pp"},
         {96, 75, 54, 33, 33}},
        {"a note between the close and the marking: a swell, which comes back",
         {"p <", ".", "[", ".", "f"},
         {49, 57, 65, 49, 96}},
        {"a hairpin opening at the close stands between", {"p <", ".", "[>", ".", "f"},
         {49, 57, 65, 49, 96}},
        {"a crescendo into a softer marking swells", {"mf <", ".", "[", "p"}, {80, 88, 96, 49}},
        {"a diminuendo into a louder marking swells", {"f >", ".", "]", "ff"}, {96, 88, 80, 112}},
    };
    for (const Hairpin& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = {"**kern\t**dynam"};
        for (const char* field : c.dynamics) {
            lines.push_back(std::string("4c\t") + field);
        }
        lines.push_back("*-\t*-");
        load(lines);
        EXPECT_EQ(notesOf(0), c.heard);
    }
}

TEST_F(Dynamics, OnlyStruckNotesOfTheGovernedStavesStandBetweenACloseAndItsMarking)
{
    // A tie's end, a rest, a line of no notes and the notes of another part
    // strike nothing of this part: the f is what the crescendo leads into.
    load({"**kern\t**dynam\t**kern\t**dynam", "*part1\t*\t*part2\t*", "4c\tp<\t4e\tmf", "4c\t.\t4e\t.",
          "[4c\t[\t8e\t.", ".\t.\t8e\t.", "4c]\t.\t4e\t.", "4r\t.\t4e\t.", ".\t.\t.\t.",
          "4d\tf\t4e\t.", "*-\t*-\t*-\t*-"});
    EXPECT_EQ(notesOf(0), (Velocities{49, 73, 96, 96}));
    EXPECT_EQ(notesOf(2), (Velocities{80, 80, 80, 80, 80, 80, 80}));
}

TEST_F(Dynamics, AHairpinOpeningAndEndingAtOneTimeGivesItsTargetAtOnce)
{
    // Grace notes take no time: the crescendo opens and closes at 1 s, the
    // notes after its opening hear its target, a swell, then the piano.
    load({"**kern\t**dynam", "4c\tp", "8qd\t<", "8qe\t.", "4f\t[", "4g\t.", "*-\t*-"});
    EXPECT_EQ(notesOf(0), (Velocities{49, 49, 65, 65, 49}));
    // Leading into a louder marking, the same at once.
    load({"**kern\t**dynam", "4c\tp", "8qd\t<", "8qe\t.", "4f\t[", "4g\tf", "*-\t*-"});
    EXPECT_EQ(notesOf(0), (Velocities{49, 49, 96, 96, 96}));
}

TEST_F(Dynamics, MarkingsBetweenNotesTakeTheTimeOfTheirLine)
{
    // The right hand holds a half note while the left moves: the crescendo
    // opens at 1 s and closes at 3 s; the f between the notes is what the
    // close leads into, and the diminuendo opens on a line of rests.
    load({"**kern\t**kern\t**dynam", "*part1\t*part1\t*part1", "2c\t4C\tp", ".\t4D\t<", "2d\t4E\t.",
          ".\t4F\t[", ".\t.\tf", "4e\t4G\t.", "4r\t4r\t>", "4f\t4A\t.", "4g\t4B\t]", "4a\t4c\t.",
          "*-\t*-\t*-"});
    EXPECT_EQ(notesOf(0), (Velocities{49, 73, 96, 88, 80, 96}));
    EXPECT_EQ(notesOf(1), (Velocities{49, 49, 73, 96, 96, 88, 80, 96}));
}

TEST_F(Dynamics, HairpinsMoveInPerformanceTimeNotInLines)
{
    // Lines at 0, 2, 3 and 4 seconds: halfway and three quarters of the way,
    // 72.5 rounded half up.
    load({"**kern\t**dynam", "2c\tp<", "4c\t.", "4c\t.", "4c\tf", "*-\t*-"});
    EXPECT_EQ(notesOf(0), (Velocities{49, 73, 84, 96}));
}

TEST_F(Dynamics, AHairpinWithoutATargetSwellsOneStepAndComesBack)
{
    EXPECT_EQ(played({"mf", "<", ".", "[", ".", "."}), (Velocities{80, 80, 88, 96, 80, 80}));
    EXPECT_EQ(played({"p", ">", "]", "."}), (Velocities{49, 49, 33, 49}));
    // The next marking lies the other way: not a target.
    EXPECT_EQ(played({"f", ">", "]", "ff"}), (Velocities{96, 96, 80, 112}));
    // Before any marking, around the default level.
    EXPECT_EQ(played({"<", "[", "."}), (Velocities{64, 80, 64}));
}

TEST_F(Dynamics, AnUnclosedHairpinRunsToTheLastNote)
{
    EXPECT_EQ(played({"p", "<", ".", ".", "."}), (Velocities{49, 49, 54, 60, 65}));
}

TEST_F(Dynamics, ChainedHairpinsStartWhereThePreviousEnded)
{
    // The crescendo has no louder marking ahead: a swell to 96, where the
    // diminuendo takes over and falls to the piano.
    EXPECT_EQ(played({"mf <", ".", ">", ".", "] p", "."}), (Velocities{80, 88, 96, 73, 49, 49}));
    // Without markings the chain stays within a step of the last one.
    EXPECT_EQ(played({"p", "<", "[", ">", "]", "<", "[", "."}),
              (Velocities{49, 49, 65, 49, 33, 49, 65, 49}));
    // A softer marking far ahead is no target, and a target reached marks
    // nothing: the pianissimo's diminuendi never ratchet down.
    EXPECT_EQ(played({"pp", ">", "]", ".", ">", "]", ".", ">", "]", ".", "ppp"}),
              (Velocities{33, 33, 17, 33, 33, 17, 33, 33, 17, 33, 20}));
}

TEST_F(Dynamics, WhatEndsAHairpinAndWhatDoesNot)
{
    // A plain accent on the way is heard and the crescendo goes on.
    EXPECT_EQ(played({"p <", "sf", ".", "f"}), (Velocities{49, 96, 80, 96}));
    // A marking ends it where it stands, louder or not.
    EXPECT_EQ(played({"p <", ".", "pp", "."}), (Velocities{49, 57, 33, 33}));
    // fp ends it as a piano would, after its accent.
    EXPECT_EQ(played({"mf <", ".", "fp", "."}), (Velocities{80, 88, 112, 49}));
    // The close of the other kind is a slip and ends nothing.
    EXPECT_EQ(played({"p <", "]", ".", "f"}), (Velocities{49, 65, 80, 96}));
    // Opening and ending on one line changes nothing.
    EXPECT_EQ(played({"p", "<[", ".", "f"}), (Velocities{49, 49, 49, 96}));
}

// ---------------------------------------------------------------------------
// Reading the tokens.

TEST(DynamicMarks, CombinedAndGluedTokensReadLeftToRight)
{
    using M = DynamicMark;
    const M p{M::LEVEL, 49, 0};
    const M f{M::LEVEL, 96, 0};
    const M fz{M::ACCENT, 0, 96};
    const M cresc{M::OPEN_CRESCENDO};
    const M dim{M::OPEN_DIMINUENDO};
    const M crescEnd{M::CLOSE_CRESCENDO};
    const M dimEnd{M::CLOSE_DIMINUENDO};
    struct Case {
        const char* token;
        std::vector<M> marks;
    };
    const std::vector<Case> cases = {
        {"p <", {p, cresc}},
        {"p<", {p, cresc}},
        {"] p", {dimEnd, p}},
        {"]p", {dimEnd, p}},
        {">]", {dim, dimEnd}},
        {"fz>", {fz, dim}},
        {"[[", {crescEnd}},
        {"]]", {dimEnd}},
        {"[[ <", {crescEnd, cresc}},
        {"f < [", {f, cresc, crescEnd}},
        // Hidden markings sound.
        {"py", {p}},
        {"pyy", {p}},
        {"f y", {f}},
        // Slips and words of no level.
        {"(", {}},
        {"(p)", {p}},
        {"4", {}},
        {"1ryy", {}},
        {"x", {}},
        {"???", {}},
        {"cresc.", {}},
        {"p.", {p}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readDynamicMarks(c.token), c.marks) << '"' << c.token << '"';
    }
}

TEST(DynamicMarks, WordsKeepTheirTextAndWhetherHidden)
{
    const std::vector<DynamicWord> words = readDynamicWords("sfz py<]]");
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0].text, "sfz");
    EXPECT_FALSE(words[0].hidden);
    EXPECT_EQ(words[1].text, "p");
    EXPECT_TRUE(words[1].hidden);
    EXPECT_EQ(words[2].text, "<");
    EXPECT_EQ(words[2].mark.kind, DynamicMark::OPEN_CRESCENDO);
    EXPECT_EQ(words[3].text, "]]");
    EXPECT_EQ(words[3].mark.kind, DynamicMark::CLOSE_DIMINUENDO);
    EXPECT_TRUE(readDynamicWords("<y")[0].hidden);
}

TEST_F(Dynamics, SlipsLayoutAndStrayClosesChangeNothing)
{
    load({"**kern\t**dynam", "4c\tp", "!\t!LO:DY:Z=1", "4c\t]", "4c\t[[", "!\t!LO:HP:X=2", "4c\t4",
          "4c\t(", "4c\tpy", "4c\tfy", "*-\t*-"});
    EXPECT_EQ(notesOf(0), (Velocities{49, 49, 49, 49, 49, 49, 96}));
}

TEST_F(Dynamics, TheTimesMustCoverEveryLine)
{
    testing_support::readScoreLines(score, {"**kern\t**dynam", "4c\tp", "*-\t*-"});
    ThrowOnFailure guard;
    FatalError error = testing_support::catchFatal([&] { DynamicsMap(score, std::vector<double>(2)); });
    EXPECT_EQ(error.message(), "Error: dynamics need the time of each of the 3 lines, not of 2");
}

}  // namespace
}  // namespace tonaria
