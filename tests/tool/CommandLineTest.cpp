/*
 * Checks the command line of kernevents at two levels. The CheckOptions tests call checkOptions in
 * process and then look at the kernevents globals, the parsed options or the request built from
 * them; a fatal error reaches them through EXPECT_FATAL. The KerneventsCommandLine tests run the
 * built program through the shell and compare exit status, standard output and standard error.
 * Both levels expect the same option listing, so a change to the tool's options has to be repeated
 * in the table below.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "FatalTesting.h"
#include "tonaria/options/Options.h"

using tonaria::Stream;
using tonaria::testing_support::runCommand;

namespace {

// The listing is compared byte for byte, so the order of the lines counts too. A line holds the
// names of one option separated by bars, then a type letter and, after a colon, the default:
// "t|tempo|default-tempo=d:60.0" makes -t, --tempo and --default-tempo one option that starts at
// 60.0.
const char* const kDefinitions =
    "B|nobarlines=b\n"
    "m|midi|MIDI=b\n"
    "c|class=b\n"
    "t|tempo|default-tempo=d:60.0\n"
    "author=b\n"
    "version=b\n"
    "example=b\n"
    "h|help=b\n"
    "o|output=s:-\n"
    "format=s:\n"
    "e|expand=b\n"
    "expand-list=s\n"
    "dynamics=b\n"
    "perform=b\n";

// checkOptions on a local option set; the tool's settings are put back
// afterwards, since other tests of this program read them.
class CheckOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedBarlines = kernevents::showBarlines;
        savedClass = kernevents::pitchClassOutput;
        savedTempo = kernevents::defaultTempo;
    }
    void TearDown() override
    {
        kernevents::showBarlines = savedBarlines;
        kernevents::pitchClassOutput = savedClass;
        kernevents::defaultTempo = savedTempo;
    }

    // Runs checkOptions as if the program had been started with these arguments, after a program
    // name at index 0. May be called repeatedly in one test: the options start fresh each time,
    // but the kernevents globals keep what the previous call left.
    void check(std::initializer_list<const char*> args)
    {
        texts.assign({"kernevents"});
        texts.insert(texts.end(), args.begin(), args.end());
        pointers.clear();
        // Pointers are taken only once texts is complete, because a later insertion could move the
        // strings and leave them dangling. Both vectors are members, so the argument texts are
        // still there when a test reads options after the call.
        for (std::string& t : texts) {
            pointers.push_back(t.data());
        }
        // The closing null that argv has by convention is not counted: {"-B", "in.krn"} gives a
        // count of 3 and four pointers.
        pointers.push_back(nullptr);
        options = tonaria::Options();
        kernevents::checkOptions(options, static_cast<int>(texts.size()), pointers.data());
    }

    tonaria::Options options;
    std::vector<std::string> texts;
    std::vector<char*> pointers;
    int savedBarlines = 1;
    int savedClass = 0;
    double savedTempo = 60.0;
};

// Only the path is quoted; the arguments go to the shell as they stand, so it splits "-t 0 f" into
// three words.
std::string tool(const std::string& arguments)
{
    return std::string("'") + KERNEVENTS_PATH + "' " + arguments;
}

}  // namespace

TEST_F(CheckOptions, Settings)
{
    struct Case {
        std::initializer_list<const char*> args;
        int showBarlines;
        int pitchClass;
        double tempo;
    };
    // The rows run in order on the same globals, so a row expecting a default after one that
    // changed it also shows that checkOptions sets the value both ways. Covered forms include an
    // option after the file name, the cluster -Bcm, and a value attached to its letter, where
    // -t1e2 gives 100.
    const Case cases[] = {
        {{"in.krn"}, 1, 0, 60.0},
        {{"-B", "in.krn"}, 0, 0, 60.0},
        {{"in.krn", "--nobarlines"}, 0, 0, 60.0},
        {{"--class", "in.krn"}, 1, 1, 60.0},
        {{"-m", "in.krn"}, 1, 0, 60.0},  // MIDI numbers are the default anyway
        {{"-Bcm", "-t", "90", "in.krn"}, 0, 1, 90.0},
        {{"--default-tempo=72.5", "in.krn"}, 1, 0, 72.5},
        {{"-t1e2", "in.krn", "ignored.krn"}, 1, 0, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.args.begin());
        check(c.args);
        EXPECT_EQ(kernevents::showBarlines, c.showBarlines);
        EXPECT_EQ(kernevents::pitchClassOutput, c.pitchClass);
        EXPECT_DOUBLE_EQ(kernevents::defaultTempo, c.tempo);
        // Argument 1 is the first word that is neither an option nor an option's value, wherever
        // the options stand.
        EXPECT_STREQ(options.getArg(1), "in.krn");
    }
}

// --perform is every rule with the default expansion and the dynamics; a
// named list stays the one played.
TEST_F(CheckOptions, PerformTurnsOnTheRulesTheExpansionAndTheDynamics)
{
    check({"--perform", "in.krn"});
    tonaria::PerformanceRequest request = kernevents::requestFromOptions();
    EXPECT_TRUE(request.rules.wordTempo && request.rules.fermatas && request.rules.articulations &&
                request.rules.arpeggios && request.rules.pedal);
    EXPECT_EQ(request.expansion, tonaria::ExpansionChoice::Default);
    EXPECT_TRUE(request.dynamics);

    // The named list has to win over the default expansion that --perform would choose, while the
    // rules stay on.
    check({"--perform", "--expand-list", "norep", "in.krn"});
    request = kernevents::requestFromOptions();
    EXPECT_EQ(request.expansion, tonaria::ExpansionChoice::Named);
    EXPECT_EQ(request.expansionList, "norep");
    EXPECT_TRUE(request.rules.any());

    // Expansion and dynamics asked for one by one must not bring in any performance rule.
    check({"-e", "--dynamics", "in.krn"});
    EXPECT_FALSE(kernevents::requestFromOptions().rules.any());
}

TEST_F(CheckOptions, NegativeTempoIsMadePositiveWithAWarning)
{
    ::testing::internal::CaptureStderr();
    // The word after -t is taken as its value even though it begins with a dash.
    check({"-t", "-90", "in.krn"});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: converting tempo to be positive\n");
    EXPECT_DOUBLE_EQ(kernevents::defaultTempo, 90.0);
}

TEST_F(CheckOptions, ZeroTempoIsFatal)
{
    // A value that is no number reads as 0.
    for (const char* value : {"--tempo=0", "--tempo=0.0", "-t-0", "--tempo=fast"}) {
        // "-t-0" attaches the value -0, which compares equal to zero and so must be refused as
        // well.
        SCOPED_TRACE(value);
        EXPECT_FATAL(check({value, "in.krn"}), Stream::Output, "Error default tempo cannot be zero.");
    }
}

TEST_F(CheckOptions, UnknownOptionListsTheDefinitions)
{
    // The message of a fatal error carries no final newline in process, while the program's output
    // does; hence the last one is dropped here and kept in the table of the next test.
    std::string listing(kDefinitions);
    listing.pop_back();
    EXPECT_FATAL(check({"-x", "in.krn"}), Stream::Output, "Error: unknown option \"x\".\n" + listing);
    EXPECT_FATAL(check({"--options"}), Stream::Output, listing);
}

TEST(KerneventsCommandLine, ErrorsOnStandardOutputWithStatusOne)
{
    struct Case {
        const char* arguments;
        std::string out;
    };
    // "-B -- " ends the options with nothing after them, so the input file is missing just as with
    // no arguments. "f -t" has its file, but -t is left without a value.
    const Case cases[] = {
        {"--options", kDefinitions},
        {"-x", std::string("Error: unknown option \"x\".\n") + kDefinitions},
        {"", "Error: argument 1 does not exist.\n"},
        {"-B -- ", "Error: argument 1 does not exist.\n"},
        {"-t 0 f", "Error default tempo cannot be zero.\n"},
        {"--tempo=0 f", "Error default tempo cannot be zero.\n"},
        {"f -t", "Error: last option requires a parameter\n"},
        {"--help=yes", "Error: boolean variable cannot have any options: help\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto result = runCommand(tool(c.arguments));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

TEST(KerneventsCommandLine, AuthorIsAnsweredFirst)
{
    // Author stands between the other two, so neither the first nor the last option given decides
    // the answer.
    auto result = runCommand(tool("--version --author --help"));
    EXPECT_EQ(result.status, 0);
    const std::string ending = ", May 1998\n";
    ASSERT_GT(result.out.size(), ending.size());
    EXPECT_EQ(result.out.substr(result.out.size() - ending.size()), ending);
    // The first newline is also the last character, so exactly one line was printed.
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
    EXPECT_EQ(result.err, "");
}

TEST(KerneventsCommandLine, Version)
{
    auto result = runCommand(tool("--version --help"));
    EXPECT_EQ(result.status, 0);
    std::string first = std::string(KERNEVENTS_PATH) + ", version: 3 July 1998\n";
    ASSERT_EQ(result.out.substr(0, first.size()), first);
    // "compiled: Mmm dd yyyy", the day right-aligned in two characters.
    std::string rest = result.out.substr(first.size());
    const std::string last = "tonaria library version 1.0.0, 4 Dec 2000\n";
    // The fixed length has to hold before the positions below are read. In rest, the month is at
    // 10 to 12, the day at 14 and 15, the year at 17 to 20 and the newline at 21.
    ASSERT_EQ(rest.size(), std::strlen("compiled: Jan  1 2003\n") + last.size()) << rest;
    EXPECT_EQ(rest.substr(0, 10), "compiled: ");
    EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(rest.substr(10, 3)),
              std::string::npos);
    auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(rest[i])) != 0; };
    EXPECT_EQ(rest[13], ' ');
    EXPECT_TRUE(rest[14] == ' ' || (rest[14] >= '1' && rest[14] <= '3')) << rest;
    EXPECT_TRUE(digit(15) && rest[16] == ' ' && digit(17) && digit(18) && digit(19) && digit(20))
        << rest;
    EXPECT_EQ(rest.substr(21), "\n" + last);
}

TEST(KerneventsCommandLine, HelpAndExample)
{
    // Informational options are answered before the tempo is checked, and
    // help before example.
    for (const char* arguments : {"-h", "--example --help", "-t 0 --help"}) {
        SCOPED_TRACE(arguments);
        auto result = runCommand(tool(arguments));
        EXPECT_EQ(result.status, 0);
        // A search backwards from position 0 can match only there, so this tests how the output
        // begins.
        EXPECT_EQ(result.out.rfind(std::string("Usage: ") + KERNEVENTS_PATH, 0), 0u) << result.out;
        for (const char* option : {"--nobarlines", "--midi", "--class", "--tempo", "--help", "--example",
                                   "--author", "--version", "--options", "--dynamics"}) {
            EXPECT_NE(result.out.find(option), std::string::npos) << option;
        }
        EXPECT_EQ(result.err, "");
    }
    // A negative tempo normally gives a warning; the empty standard error below shows that the
    // example is answered before that point.
    auto result = runCommand(tool("-t -5 --example"));
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("kernevents -t 90 score.krn\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Usage"), std::string::npos);
    EXPECT_EQ(result.err, "");
}
