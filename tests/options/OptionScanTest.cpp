/*
 * Scans argument vectors with Options::process and then queries the result by option name and
 * argument number. The fixture defines three options and its scan helper puts a command name
 * before the arguments. With error checking on, an unknown option is a fatal failure; with it off,
 * the option is skipped and noted. Further tests use their own Options for number conversion,
 * repeated scans and another flag character, and the last one lets the process really exit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>

#include "FatalTesting.h"
#include "OptionsTestSupport.h"
#include "tonaria/options/Options.h"

using tonaria::Options;
using tonaria::Stream;
using tonaria::testing_support::ArgVector;

namespace {

// The definitions from SetUp in their order, joined by newlines with none at the end. Messages are
// compared whole, so a change in SetUp must be made here too.
const char* const kListing = "B|nobarlines=b\nc|class=b\nt|tempo|default-tempo=d:60.0";

class OptionScan : public ::testing::Test {
protected:
    // Also called directly by the tests that replace options between cases, since a new Options
    // has no definitions.
    void SetUp() override
    {
        options.define("B|nobarlines=b", "don't display barlines");
        options.define("c|class=b", "pitch classes");
        options.define("t|tempo|default-tempo=d:60.0", "tempo");
    }

    // Scans "prog" followed by the arguments.
    void scan(std::initializer_list<const char*> args, int errorCheck = 1, int suppress = 0)
    {
        std::vector<const char*> all = {"prog"};
        all.insert(all.end(), args.begin(), args.end());
        // Kept in the fixture rather than in a local, because the scanned pointers must outlive
        // this call for the queries that follow.
        vector = std::make_unique<ArgVector>(all);
        options.process(vector->argc(), vector->argv(), errorCheck, suppress);
    }

    Options options;
    std::unique_ptr<ArgVector> vector;
};

}  // namespace

TEST_F(OptionScan, BundledBooleansAndPlainArgument)
{
    scan({"-Bc", "file"});
    EXPECT_TRUE(options.getBoolean("B"));
    EXPECT_TRUE(options.getBoolean("class"));
    // A boolean's text is the rest of its bundle from its own letter on: "Bc" for B, then "c" for
    // c.
    EXPECT_STREQ(options.getString("B"), "Bc");
    EXPECT_STREQ(options.getString("c"), "c");
    EXPECT_STREQ(options.getArg(1), "file");
    EXPECT_EQ(options.getArgCount(), 1);
    EXPECT_STREQ(options.getCommand(), "prog");
    EXPECT_DOUBLE_EQ(options.getDouble("t"), 60.0);
    EXPECT_FALSE(options.hasSkippedOption());
}

TEST_F(OptionScan, ValueFormsAllGiveTheTempo)
{
    struct Case {
        std::initializer_list<const char*> args;
        bool barlinesOff;
    };
    // In a bundle, booleans are passed over until t, which takes the remaining text or, if there
    // is none, the next argument. In "-cBt120" that leaves "120". The last case also shows the
    // later value 120 replacing 50.
    const Case cases[] = {
        {{"-t120"}, false},
        {{"-t", "120"}, false},
        {{"--tempo=120"}, false},
        {{"--tempo", "120"}, false},
        {{"--default-tempo=120"}, false},
        {{"--tempo=", "120"}, false},  // an empty attached value takes the next argument
        {{"-Bt120"}, true},
        {{"-Bt", "120"}, true},
        {{"-cBt120"}, true},
        {{"-t", "50", "-B", "--tempo=120"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.args.begin());
        // Start afresh, or a tempo or -B from the previous case could make this one pass.
        options = Options();
        SetUp();
        scan(c.args);
        EXPECT_DOUBLE_EQ(options.getDouble("t"), 120.0);
        EXPECT_EQ(options.getBoolean("nobarlines"), c.barlinesOff);
        EXPECT_EQ(options.getArgCount(), 0);
    }
}

TEST_F(OptionScan, NextArgumentIsTakenWhateverItsForm)
{
    // -t takes "-90" and --tempo then takes "--", so neither is read as an option or marker, and
    // only "x" is left as an argument.
    scan({"-t", "-90", "--tempo", "--", "x"});
    EXPECT_STREQ(options.getString("tempo"), "--");
    EXPECT_STREQ(options.getArg(1), "x");
    EXPECT_EQ(options.getArgCount(), 1);
}

TEST_F(OptionScan, LaterOccurrenceReplacesEarlier)
{
    scan({"-t", "50", "-t", "70"});
    EXPECT_DOUBLE_EQ(options.getDouble("default-tempo"), 70.0);
}

TEST_F(OptionScan, DashesMakeTheNextArgumentPlain)
{
    // "--" makes "-c" plain and "-" does the same for "file", while "-B" has no marker before it
    // and stays an option. The final "--" has nothing to act on and is not counted, which leaves
    // three arguments.
    scan({"--", "-c", "-", "file", "-B", "last", "--"});
    EXPECT_FALSE(options.getBoolean("c"));
    EXPECT_TRUE(options.getBoolean("B"));
    EXPECT_EQ(options.getArgCount(), 3);
    EXPECT_STREQ(options.getArg(1), "-c");
    EXPECT_STREQ(options.getArg(2), "file");
    EXPECT_STREQ(options.getArg(3), "last");

    // A "-" with nothing after it is itself the argument: standard input.
    scan({"-B", "-"});
    // The count is 1 and not 4, because each scan starts a new argument list.
    EXPECT_EQ(options.getArgCount(), 1);
    EXPECT_STREQ(options.getArg(1), "-");
}

TEST_F(OptionScan, OptionsAndArgumentsInterleave)
{
    scan({"file", "-c", "second", "--tempo=80"});
    EXPECT_TRUE(options.getBoolean("c"));
    EXPECT_FALSE(options.getBoolean("B"));
    EXPECT_STREQ(options.getArg(1), "file");
    EXPECT_STREQ(options.getArg(2), "second");
    EXPECT_EQ(options.getInt("t"), 80);
}

TEST_F(OptionScan, ScanErrors)
{
    struct Case {
        std::initializer_list<const char*> args;
        std::string message;
    };
    const std::string unknown = std::string("\n") + kListing;
    // An option with a value fails when it ends the arguments, even inside a bundle. A boolean
    // refuses "=" even with nothing after it. In "-Bx" only the unknown letter is named. With
    // "--options" the listing is itself the fatal message and comes before the missing value of
    // the later -t is noticed.
    const Case cases[] = {
        {{"-t"}, "Error: last option requires a parameter"},
        {{"file", "--tempo"}, "Error: last option requires a parameter"},
        {{"-Bt"}, "Error: last option requires a parameter"},
        {{"--class=yes"}, "Error: boolean variable cannot have any options: class"},
        {{"--class="}, "Error: boolean variable cannot have any options: class"},
        {{"-x"}, "Error: unknown option \"x\"." + unknown},
        {{"-Bx"}, "Error: unknown option \"x\"." + unknown},
        {{"--xyz=3"}, "Error: unknown option \"xyz\"." + unknown},
        {{"--options"}, kListing},
        {{"file", "--options", "-t"}, kListing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.args.begin());
        options = Options();
        SetUp();
        EXPECT_FATAL(scan(c.args), Stream::Output, c.message);
    }
}

TEST_F(OptionScan, OneCharacterNamesAlsoWorkAfterTwoFlags)
{
    Options local;
    local.define("q=b", "");
    ArgVector args{"prog", "--q"};
    local.process(args.argc(), args.argv(), 1, 0);
    EXPECT_TRUE(local.getBoolean("q"));
}

TEST_F(OptionScan, UnknownOptionsAreSkippedWithoutErrorChecking)
{
    // The unknown -x does not swallow "file", which stays argument 1. In "-Bq" the known B still
    // counts, and "--what=1" is dropped together with its value.
    scan({"-x", "file", "-Bq", "--what=1", "-c"}, 0);
    EXPECT_TRUE(options.hasSkippedOption());
    EXPECT_TRUE(options.getBoolean("B"));
    EXPECT_TRUE(options.getBoolean("c"));
    EXPECT_EQ(options.getArgCount(), 1);
    EXPECT_STREQ(options.getArg(1), "file");
    EXPECT_STREQ(options.getString("what"), "UNKNOWN OPTION");
    // The cast matters where char is signed: a plain 0xFF is the int 255 and would not equal the
    // returned char.
    EXPECT_EQ(options.getType("what"), static_cast<char>(0xFF));
    EXPECT_FALSE(options.getBoolean("what"));
    EXPECT_DOUBLE_EQ(options.getDouble("what"), 0.0);
}

TEST_F(OptionScan, SuppressedListingSkipsOptions)
{
    // With the last flag set, "--options" is skipped like an unknown option although error
    // checking is on, and the scan goes on to "file".
    scan({"--options", "file"}, 1, 1);
    EXPECT_TRUE(options.hasSkippedOption());
    EXPECT_STREQ(options.getArg(1), "file");
}

TEST_F(OptionScan, QueriesForUndefinedNamesFailWithErrorChecking)
{
    scan({});
    EXPECT_FATAL(options.getBoolean("tmepo"), Stream::Output,
                 std::string("Error: unknown option \"tmepo\".\n") + kListing);
    // Asking for the name "options" yields the listing, just as giving it on the command line
    // does.
    EXPECT_FATAL(options.getString("options"), Stream::Output, kListing);
}

TEST(OptionQueries, NumbersFollowTheCConversions)
{
    struct Case {
        const char* text;
        int asInt;
        double asDouble;
    };
    // The integer reading takes its base from the prefix, so "010" is octal 8, while as a double
    // it is 10. It also stops at the point in "2.5e1x" and gives 2, where the double reads 2.5e1
    // as 25. Text without leading digits gives 0.
    const Case cases[] = {
        {"0x1F", 31, 0.0 + 31},  // strtod reads hexadecimal too
        {"010", 8, 10.0},
        {"  42abc", 42, 42.0},
        {"-7", -7, -7.0},
        {"2.5e1x", 2, 25.0},
        {"abc", 0, 0.0},
        {"", 0, 0.0},
        {"\t+3", 3, 3.0},
    };
    for (const Case& c : cases) {
        Options options;
        options.define("v=s", "");
        options.process(0, 0);
        options.setModified("v", c.text);
        EXPECT_EQ(options.getInt("v"), c.asInt) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(options.getDouble("v"), c.asDouble) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ(options.getFloat("v"), static_cast<float>(c.asDouble));
        // True even for "" and "abc": the boolean query tells whether a value was given, not what
        // it says.
        EXPECT_TRUE(options.getBoolean("v"));
    }
}

TEST(OptionQueries, ArgumentsAndCommandLine)
{
    Options options;
    options.define("t=d:1", "");
    EXPECT_STREQ(options.getCommand(), "");
    EXPECT_STREQ(options.getCommandLine(), "");
    EXPECT_FATAL(options.getArg(0), Stream::Output, "Error: argument 0 does not exist.");

    ArgVector first{"prog", "-t", "5", "in.krn"};
    options.process(first.argc(), first.argv(), 1, 0);
    EXPECT_STREQ(options.getCommandLine(), "prog -t 5 in.krn");
    // Only "in.krn" is a plain argument, as "5" went to -t, so 2 is the first number past the end.
    EXPECT_FATAL(options.getArg(2), Stream::Output, "Error: argument 2 does not exist.");
    EXPECT_FATAL(options.getArg(-1), Stream::Output, "Error: argument -1 does not exist.");

    // A second scan starts a new argument list; given values stay, and the
    // joined command line is the one built first.
    ArgVector second{"other", "a", "b"};
    options.process(second.argc(), second.argv(), 1, 0);
    EXPECT_STREQ(options.getCommand(), "other");
    EXPECT_EQ(options.getArgCount(), 2);
    EXPECT_STREQ(options.getArg(2), "b");
    EXPECT_DOUBLE_EQ(options.getDouble("t"), 5.0);
    EXPECT_STREQ(options.getCommandLine(), "prog -t 5 in.krn");

    // The constructor stores the vector and joins the command line but does not scan, so the
    // command stays empty until process is called.
    Options stored(second.argc(), second.argv());
    EXPECT_STREQ(stored.getCommandLine(), "other a b");
    EXPECT_STREQ(stored.getCommand(), "");
    stored.process(1, 0);
    EXPECT_STREQ(stored.getArg(1), "a");
}

TEST(OptionQueries, OtherFlagCharacter)
{
    Options options;
    options.define("t|tempo=d:1", "");
    // Must come before the scan. "-t" is then a plain argument, and "++tempo=4" replaces the 3
    // given with "+t".
    options.setFlag('+');
    EXPECT_EQ(options.getFlag(), '+');
    ArgVector args{"prog", "+t", "3", "-t", "++tempo=4"};
    options.process(args.argc(), args.argv(), 1, 0);
    EXPECT_DOUBLE_EQ(options.getDouble("tempo"), 4.0);
    EXPECT_EQ(options.getArgCount(), 1);
    EXPECT_STREQ(options.getArg(1), "-t");
}

namespace {

// Scans "prog" and one argument against two definitions, for real.
void scanForReal(const char* argument)
{
    // Makes a fatal failure end the process instead of throwing, so this function belongs inside a
    // death test, where a child process runs it.
    tonaria::setFatalThrows(false);
    Options options;
    options.define("a=b", "");
    options.define("b|bee=s:x", "");
    ArgVector args({"prog", argument});
    options.process(args.argc(), args.argv(), 1, 0);
}

}  // namespace

TEST(OptionQueries, ListingAndUnknownOptionEndTheProcessWithStatusOne)
{
    // Both messages belong to standard output: nothing on standard error.
    EXPECT_EXIT(scanForReal("--options"), ::testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(scanForReal("-z"), ::testing::ExitedWithCode(1), "^$");
    // -b expects a value and nothing follows it, so the missing parameter ends the process in the
    // same way.
    EXPECT_EXIT(scanForReal("-b"), ::testing::ExitedWithCode(1), "^$");
}
