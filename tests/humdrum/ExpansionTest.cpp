/*
 * Checks how Humdrum scores are unfolded into the order in which they are played, either by an
 * expansion list such as *>[A,A,B] or by repeat signs in the barlines. Most tests parse a short
 * text through score(), expand it, and compare linesOf() the result with a literal, so inserted or
 * missing lines show up as text differences. Other tests cover the mapping back to original lines,
 * the source reported for an expansion, and the exact wording of errors. Tables of rows drive the
 * parameterised suites, while properties that need several assertions have tests of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "FatalTesting.h"
#include "HumdrumTestUtil.h"
#include "tonaria/humdrum/Expansion.h"
#include "tonaria/humdrum/Markings.h"

using namespace tonaria;

namespace {

// Fixtures write fields apart with '@' (no token here contains one).
std::string tabbed(std::string text)
{
    // Every '@' is replaced, so a fixture cannot hold a literal one. Expected texts with more than
    // one spine need the same treatment before they are compared.
    std::replace(text.begin(), text.end(), '@', '\t');
    return text;
}

HumdrumFileBasic score(const std::string& text) { return humdrum_test::fromText(tabbed(text)); }

// Ends each line with a newline, the last one included, so an expected text must also end in '\n'
// to match.
std::string linesOf(const HumdrumFileBasic& file)
{
    std::string text;
    for (int i = 0; i < file.getNumLines(); i++) {
        text += file.getLine(i);
        text += '\n';
    }
    return text;
}

// A row for expansion by repeat signs; it has no list name because that expansion takes the file
// alone.
struct Case {
    const char* what;
    const char* input;
    const char* expected;
};

// ---- expansion lists

struct ListCase {
    const char* what;
    const char* input;
    // Empty selects the unnamed list *>[...]; "norep" selects *>norep[...].
    const char* name;
    // Must not be null, since it is turned into a std::string without a check.
    const char* expected;
};

class ListExpansion : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListExpansion, PlaysTheSectionsInListOrder)
{
    const ListCase& c = GetParam();
    ThrowOnFailure guard;
    Expansion expansion = expandByList(score(c.input), c.name);
    EXPECT_EQ(expansion.source(), ExpansionSource::List);
    EXPECT_EQ(linesOf(expansion.file()), tabbed(c.expected)) << c.what;
}

// The header (the lines before the first label) and the final *- are played once, around the
// sections. With [A,A,B] the output is header, A, A, B, end, and each pass brings its label line
// again. Extra lines appear only where neighbours do not fit: B ends with two subspines, so *v *v
// is inserted before the one-spine A, and *^ before the two-field end. In the last row *MM60 and
// *M3/4 are reissued before the second A, while *k[f#] stays in force because A had no key to
// restore.
const ListCase kListCases[] = {
    {"default list", "**kern\n*>[A,A,B]\n*>A\n4c\n*>B\n4d\n*-\n", "",
     "**kern\n*>[A,A,B]\n*>A\n4c\n*>A\n4c\n*>B\n4d\n*-\n"},
    {"first and second endings",
     "**kern\n*>[A,A1,A,A2,B]\n*>A\n4c\n*>A1\n4d\n*>A2\n4e\n*>B\n4f\n*-\n", "",
     "**kern\n*>[A,A1,A,A2,B]\n*>A\n4c\n*>A1\n4d\n*>A\n4c\n*>A2\n4e\n*>B\n4f\n*-\n"},
    {"named list beside the default", "**kern\n*>[A,B]\n*>norep[B]\n*>A\n4c\n*>B\n4d\n*-\n",
     "norep", "**kern\n*>[A,B]\n*>norep[B]\n*>B\n4d\n*-\n"},
    {"local lists concatenated, the later one staying in its section",
     "**kern\n*> [A,A1,A,A2]\n*>A\n4c\n*>A1\n4d\n*>A2\n4e\n*> [B,B]\n*>B\n4f\n*-\n", "",
     "**kern\n*> [A,A1,A,A2]\n*>A\n4c\n*>A1\n4d\n*>A\n4c\n*>A2\n4e\n*> [B,B]\n*>B\n4f\n*>B\n"
     "4f\n*-\n"},
    {"labels in some spines, one with a trailing blank; list in one spine, text in another",
     "**kern@**kern@**text\n*@*>[A,A]@*ignored\n*>A @*>A@*\n4c@4e@la\n*-@*-@*-\n", "",
     "**kern@**kern@**text\n*@*>[A,A]@*ignored\n*>A @*>A@*\n4c@4e@la\n*>A @*>A@*\n4c@4e@la\n"
     "*-@*-@*-\n"},
    {"a split section bridged both ways: joined before A, split again for the end",
     "**kern\n*>[A,B,A]\n*>A\n4c\n*>B\n*^\n4d@4f\n*-@*-\n", "",
     "**kern\n*>[A,B,A]\n*>A\n4c\n*>B\n*^\n4d@4f\n*v@*v\n*>A\n4c\n*^\n*-@*-\n"},
    {"the tempo and meter of A restored when it comes back; no key where A had none",
     "**kern\n*>[A,B,A]\n*MM60\n*M3/4\n*>A\n4c\n*>B\n*MM120\n*M2/4\n*k[f#]\n4d\n*-\n", "",
     "**kern\n*>[A,B,A]\n*MM60\n*M3/4\n*>A\n4c\n*>B\n*MM120\n*M2/4\n*k[f#]\n4d\n*MM60\n*M3/4\n"
     "*>A\n4c\n*-\n"},
};

// GoogleTest numbers the rows from 0 in the test names, so inserting a row renumbers those after
// it; the text in what identifies the row in a failure.
INSTANTIATE_TEST_SUITE_P(Rules, ListExpansion, ::testing::ValuesIn(kListCases));

TEST(Expansion, IsAnOrdinaryFileThatPointsBackIntoTheOriginal)
{
    ThrowOnFailure guard;
    HumdrumFileBasic original = score("**kern\n*>[A,B,A]\n*>A\n4c\n*>B\n*^\n4d@4f\n*-@*-\n");
    Expansion expansion = expandByList(original, "");
    const HumdrumFileBasic& file = expansion.file();
    // Analysed: the split shows in the spine data of the copied lines.
    EXPECT_EQ(file.getMaxTracks(), 1);
    EXPECT_EQ(file[6].getFieldCount(), 2);
    EXPECT_STREQ(file[6].getSpineInfo(1), "(1)b");
    // Zero-based original line for each output line. Outputs 0 to 6 are copied straight; 7 is the
    // inserted *v *v, 8 and 9 are A again (2, 3), 10 is the inserted *^, and 11 is the end. An
    // inserted line has no original of its own, so it maps to the line it leads into.
    std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6,
                                 2,  // the inserted join leads into A
                                 2, 3,
                                 7,  // the inserted split leads into the end
                                 7};
    // Has to be an ASSERT: the loop below indexes expected by the file's line count and would read
    // past its end if the sizes differed.
    ASSERT_EQ(file.getNumLines(), static_cast<int>(expected.size()));
    for (int i = 0; i < file.getNumLines(); i++) {
        EXPECT_EQ(expansion.originalLine(i), expected[static_cast<size_t>(i)]) << "line " << i;
    }
    // Valid indexes run from 0 to 11, so 12 is the first one out of range.
    EXPECT_FATAL(expansion.originalLine(12), Stream::Error,
                 "Error: no line 12 in the expansion; it has 12 lines");

    // Printed and read again it is the same file.
    std::ostringstream text;
    // Parsing the printed text again proves that the inserted joins and splits form valid spine
    // structure, not just plausible lines.
    file.print(text);
    EXPECT_EQ(linesOf(humdrum_test::fromText(text.str())), linesOf(file));
}

TEST(Expansion, FileWithoutListsIsAsWrittenForThePerformanceOnly)
{
    ThrowOnFailure guard;
    const char* text = "**kern\n*>A\n4c\n*-\n";
    Expansion expansion = expandForPerformance(score(text));
    EXPECT_EQ(expansion.source(), ExpansionSource::None);
    EXPECT_EQ(linesOf(expansion.file()), text);
    // With nothing expanded, each line maps to itself.
    EXPECT_EQ(expansion.originalLine(2), 2);
    // A list asked for by name is an error there, repeat signs or not.
    EXPECT_FATAL(expandByList(score(text), "norep"), Stream::Error,
                 "Error: the file has no expansion list named norep");
    // The :| sign here would give expandForPerformance something to repeat, but expandByList does
    // not fall back on signs.
    EXPECT_FATAL(expandByList(score("**kern\n*>A\n4c\n=1:|!\n*-\n"), "norep"), Stream::Error,
                 "Error: the file has no expansion list named norep");
}

TEST(Expansion, NamesInFileOrderWithTheDefaultAsEmpty)
{
    ThrowOnFailure guard;
    HumdrumFileBasic file =
        score("**kern\n*>norep[A]\n*>[A,A]\n*>norep[A]\n*> [A]\n*>A\n4c\n*-\n");
    // Four lists give two names: the second norep adds nothing, and *>[A,A] and *> [A] both belong
    // to the default. Order follows first appearance, hence norep before the empty name.
    EXPECT_EQ(expansionNames(file), (std::vector<std::string>{"norep", ""}));
    EXPECT_TRUE(expansionNames(score("**kern\n*>A\n4c\n*-\n")).empty());
}

struct ErrorCase {
    const char* what;
    const char* input;
    const char* name;
    // Line numbers in messages count from 1, unlike the indexes of originalLine().
    const char* message;
};

class ListErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ListErrors, NameTheLineAndTheName)
{
    const ErrorCase& c = GetParam();
    ThrowOnFailure guard;
    // Parsed outside EXPECT_FATAL, so that only an error raised by the expansion can satisfy the
    // expectation.
    HumdrumFileBasic file = score(c.input);
    EXPECT_FATAL(expandByList(file, c.name), Stream::Error, c.message);
}

// In the layout rows, *x exchanges the two tracks or *+ adds one. Inserted splits and joins work
// within a track, so they cannot bridge either change and the expansion has to stop. With [B,A],
// for example, B begins with the tracks in the order 2, 1 while the header leaves them as 1, 2.
const ErrorCase kErrorCases[] = {
    {"undefined section", "**kern\n*>[A,B.B1]\n*>A\n4c\n*-\n", "",
     "Error on line 2: the expansion list names section B.B1, which the file does not define"},
    {"unknown list name", "**kern\n*>[A]\n*>norep[A]\n*>A\n4c\n*-\n", "full",
     "Error: no expansion list named \"full\"; the file has \"\", \"norep\""},
    {"label defined twice", "**kern\n*>[A]\n*>A\n4c\n*>A\n4d\n*-\n", "",
     "Error: section A is defined twice, on lines 3 and 5"},
    {"two labels on one line", "**kern@**kern\n*>[A]@*\n*>A@*>B\n4c@4d\n*-@*-\n", "",
     "Error on line 3: two section labels, A and B"},
    {"different lists on one line", "**kern@**kern\n*>[A]@*>[]\n*>A@*\n4c@4d\n*-@*-\n", "",
     "Error on line 2: different expansion lists, *>[A] and *>[]"},
    {"layouts with the tracks exchanged",
     "**kern@**kern\n*>[B,A]@*\n*>A@*>A\n4c@4d\n*x@*x\n*>B@*>B\n4d@4c\n*-@*-\n", "",
     "Error: section B (label on line 6) cannot follow the header: their spine layouts differ"},
    // An empty list plays no section, so the end follows the header (and a
    // section may be called "the header" without being taken for it).
    {"end after an empty list, a track added in between",
     "**kern\n*>[]\n*>A\n*+\n*@**kern\n4c@4d\n*-@*-\n", "",
     "Error: the end of the file (line 7) cannot follow the header: their spine layouts differ"},
    {"a section named like the header, repeated across an exchange",
     "**kern@**kern\n*>[the header,the header]@*\n*>the header@*\n4c@4d\n*x@*x\n*-@*-\n", "",
     "Error: section the header (label on line 3) cannot follow section the header: their spine "
     "layouts differ"},
};

INSTANTIATE_TEST_SUITE_P(Rules, ListErrors, ::testing::ValuesIn(kErrorCases));

// A list that would play more lines than the larger of 10 million and 100
// times the file's own is refused before a line is built: the bound is that
// of the file (a long file may play more), and the count is the whole
// performance, header and end included.
TEST(ListErrors, APerformanceBeyondTheBoundIsRefusedBeforeItIsBuilt)
{
    struct Bound {
        const char* what;
        int sectionLines;
        int repeats;
        const char* message;
    };
    // The label counts as a line of its section, and the header (2 lines) and end (1) are added
    // once: 1001 * 10001 + 3 = 10011004, and 200001 * 101 + 3 = 20200104. For the short file, 100
    // times its 1,006 lines is only 100,600, so the 10 million floor applies.
    const Bound bounds[] = {
        // 1,000 lines 10,001 times: over the 10 million floor.
        {"a short file", 1000, 10001,
         "Error on line 2: the expansion list plays 10011004 lines, more than the limit of 10000000"},
        // 200,000 lines 101 times: 100 times the file's 200,006 lines.
        {"a long file", 200000, 101,
         "Error on line 2: the expansion list plays 20200104 lines, more than the limit of 20000600"},
    };
    ThrowOnFailure guard;
    for (const Bound& b : bounds) {
        SCOPED_TRACE(b.what);
        std::string text = "**kern\n*>[A";
        // Starts at 1 because the opening "[A" already holds the first pass.
        for (int i = 1; i < b.repeats; i++) {
            text += ",A";
        }
        text += "]\n*>A\n";
        for (int i = 0; i < b.sectionLines; i++) {
            text += "4c\n";
        }
        // B is not in the list, so its two lines add to the file's size, and so to the bound, but
        // not to the performance.
        text += "*>B\n4d\n*-\n";
        HumdrumFileBasic file = score(text);
        // Started after parsing, so the time limit covers only the two refused expansions.
        auto begin = std::chrono::steady_clock::now();
        EXPECT_FATAL(expandByList(file, ""), Stream::Error, b.message);
        EXPECT_FATAL(expandForPerformance(file), Stream::Error, b.message);
        // Far less time than building ten million lines takes.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 2.0);
    }
}

// ---- repeat signs

TEST(RepeatSign, OneReadingCoversTheSpellings)
{
    struct Sign {
        const char* token;
        bool ends;
        bool starts;
    };
    // A colon before the bar strokes ends a repeat and one after them starts a repeat. Measure
    // numbers, letters, a double '=' and trailing marks change nothing: "=12a!|:" still only
    // starts one. A colon without strokes, as in "=:", is neither.
    const Sign signs[] = {
        {"=:|!", true, false},     {"=!|:", false, true},    {"=:|!|:", true, true},
        {"=:||:", true, true},     {"=:!!:", true, true},    {"=12:|!", true, false},
        {"=12a!|:", false, true},  {"==:|!", true, false},   {"=:|!-", true, false},
        {"=7:|!;", true, false},   {"=:|!'", true, false},   {"=:|!`2", true, false},
        {"=:", false, false},      {"=||", false, false},    {"=12", false, false},
        {"=", false, false},       {"=3b", false, false},
    };
    for (const Sign& s : signs) {
        RepeatSign sign = repeatSignOf(s.token);
        EXPECT_EQ(sign.endsRepeat, s.ends) << s.token;
        EXPECT_EQ(sign.startsRepeat, s.starts) << s.token;
    }
}

// A sign counts when a majority of the **kern fields carry it: two of three repeat, one of three
// does not, and a sign in **dynam alone has no effect.
class SignExpansion : public ::testing::TestWithParam<Case> {};

// A :| goes back to just after the latest |: or :|, or to the first data line if there is none, so
// a label above that line is not replayed. With labelled endings the second pass skips the first
// ending and its barline: A, A1, A2 plays 4c 4d, then 4c 4e. A |: that is never closed repeats up
// to the end of the data.
TEST_P(SignExpansion, PlaysThePassagesTwice)
{
    const Case& c = GetParam();
    ThrowOnFailure guard;
    Expansion expansion = expandByRepeatSigns(score(c.input));
    // A null expectation is compared with the input itself, and below it also requires the source
    // to be None.
    std::string expected = c.expected ? c.expected : c.input;
    EXPECT_EQ(linesOf(expansion.file()), tabbed(expected)) << c.what;
    EXPECT_EQ(expansion.source(), c.expected ? ExpansionSource::Signs : ExpansionSource::None)
        << c.what;
}

// A null expectation: nothing is repeated.
const Case kSignCases[] = {
    {"|: :|", "**kern\n4c\n=1!|:\n4d\n=2:|!\n4e\n*-\n",
     "**kern\n4c\n=1!|:\n4d\n=2:|!\n4d\n=2:|!\n4e\n*-\n"},
    {":| :| (the first from the start)", "**kern\n4c\n=1:|!\n4d\n=2:|!\n*-\n",
     "**kern\n4c\n=1:|!\n4c\n=1:|!\n4d\n=2:|!\n4d\n=2:|!\n*-\n"},
    {":|!|: chain", "**kern\n4c\n=1!|:\n4d\n=2:|!|:\n4e\n=3:|!\n*-\n",
     "**kern\n4c\n=1!|:\n4d\n=2:|!|:\n4d\n=2:|!|:\n4e\n=3:|!\n4e\n=3:|!\n*-\n"},
    {"labelled endings", "**kern\n*>A\n4c\n*>A1\n4d\n=1:|!\n*>A2\n4e\n*-\n",
     "**kern\n*>A\n4c\n*>A1\n4d\n=1:|!\n4c\n*>A2\n4e\n*-\n"},
    {"a start-repeat to the end", "**kern\n4c\n=1!|:\n4d\n*-\n",
     "**kern\n4c\n=1!|:\n4d\n4d\n*-\n"},
    {"of two start-repeats the later counts", "**kern\n4c\n=1!|:\n4d\n=2!|:\n4e\n=3:|!\n*-\n",
     "**kern\n4c\n=1!|:\n4d\n=2!|:\n4e\n=3:|!\n4e\n=3:|!\n*-\n"},
    {"a passage without data repeats nothing", "**kern\n4c\n=1:|!\n=2:|!\n*-\n",
     "**kern\n4c\n=1:|!\n4c\n=1:|!\n=2:|!\n*-\n"},
    {"majority of the kern fields", "**kern@**kern@**kern\n4c@4e@4g\n=1:|!@=1:|!@=1\n*-@*-@*-\n",
     "**kern@**kern@**kern\n4c@4e@4g\n=1:|!@=1:|!@=1\n4c@4e@4g\n=1:|!@=1:|!@=1\n*-@*-@*-\n"},
    {"a sign in a minority of the parts", "**kern@**kern@**kern\n4c@4e@4g\n=1:|!@=1@=1\n*-@*-@*-\n",
     nullptr},
    {"a sign in **dynam only", "**kern@**dynam\n4c@p\n=1@=1:|!\n*-@*-\n", nullptr},
    {"a split layout bridged at the repeat",
     "**kern\n4c\n=1!|:\n4d\n*^\n4e@4g\n=2:|!@=2:|!\n*-@*-\n",
     "**kern\n4c\n=1!|:\n4d\n*^\n4e@4g\n=2:|!@=2:|!\n*v@*v\n4d\n*^\n4e@4g\n=2:|!@=2:|!\n*-@*-\n"},
    {"the tempo restored at the repeat", "**kern\n*MM60\n4c\n=1!|:\n4d\n*MM90\n4e\n=2:|!\n*-\n",
     "**kern\n*MM60\n4c\n=1!|:\n4d\n*MM90\n4e\n=2:|!\n*MM60\n4d\n*MM90\n4e\n=2:|!\n*-\n"},
};

INSTANTIATE_TEST_SUITE_P(Rules, SignExpansion, ::testing::ValuesIn(kSignCases));

TEST(Expansion, PerformanceTakesTheListOverTheSigns)
{
    ThrowOnFailure guard;
    // The list plays A once although the barline asks for a repeat, so 4c appearing only once
    // shows that the sign was ignored.
    Expansion listed = expandForPerformance(score("**kern\n*>[A]\n*>A\n4c\n=1:|!\n*-\n"));
    EXPECT_EQ(listed.source(), ExpansionSource::List);
    EXPECT_EQ(linesOf(listed.file()), "**kern\n*>[A]\n*>A\n4c\n=1:|!\n*-\n");

    Expansion signed_ = expandForPerformance(score("**kern\n4c\n=1:|!\n*-\n"));
    EXPECT_EQ(signed_.source(), ExpansionSource::Signs);

    EXPECT_EQ(expandForPerformance(score("**kern\n4c\n=1\n*-\n")).source(),
              ExpansionSource::None);
}

TEST(Expansion, UnbridgeableRepeatNamesBothLines)
{
    ThrowOnFailure guard;
    HumdrumFileBasic file = score("**kern@**kern\n4c@4d\n=1!|:@=1!|:\n4c@4d\n*x@*x\n4d@4c\n"
                                  "=2:|!@=2:|!\n*-@*-\n");
    EXPECT_FATAL(expandByRepeatSigns(file), Stream::Error,
                 "Error: the repeat at line 7 cannot go back to line 4: the spine layouts differ");
}

}  // namespace
