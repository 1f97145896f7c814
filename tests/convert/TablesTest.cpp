/*
 * Checks the global conversion tables in two ways: the order in which they are built and
 * destroyed, and the numbers and names they hold. The build order is read from a lifecycle log in
 * the running process, while the shutdown order shows itself as a process ends, so those tests run
 * in a child and match its standard error. Contents are compared as whole printed listings, partly
 * recomputed from the numbering rule, and then by single lookups in both directions. A global
 * defined here depends on the tables and must follow them in the log.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "FatalTesting.h"
#include "tonaria/convert/ConversionTables.h"
#include "tonaria/foundation/EnumerationDatum.h"
#include "tonaria/foundation/ExInterpTable.h"

namespace tonaria {
namespace {

// A global that depends on the tables, as the tool's option set does: it
// asks for them first, so it is built after them and destroyed before them
// whatever order the linker gives the files.
struct DependentGlobal {
    DependentGlobal()
    {
        initializeConversionTables();
        detail::recordTableLifecycle(true, "dependentGlobal");
    }
    ~DependentGlobal() { detail::recordTableLifecycle(false, "dependentGlobal"); }
};
DependentGlobal dependentGlobal;

std::string printed(EnumerationTable& table)
{
    std::ostringstream out;
    table.print(out);
    return out.str();
}

TEST(ConversionTables, BuiltAtStartUpInOrder)
{
    // Everything was built before main; nothing has been destroyed.
    std::string log = detail::tableLifecycleLog();
    const std::string tables =
        "+exclusiveInterpretations +chordTypeNames +inversionNames +pitchClassNames "
        "+pitchClassNamesF +intervalNames";
    // The tables must open the log. Other globals may add entries later, so only this prefix is
    // fixed.
    EXPECT_EQ(log.substr(0, tables.size()), tables);
    EXPECT_NE(log.find(tables + " +dependentGlobal"), std::string::npos) << log;
    // A destruction is logged with a minus sign, and the names themselves contain none, so one
    // search covers the whole log.
    EXPECT_EQ(log.find('-'), std::string::npos) << log;
    initializeConversionTables();
    EXPECT_EQ(detail::tableLifecycleLog(), log) << "a second call must build nothing";
}

// The build order reversed, one entry per line. The dependent global goes first because it was
// built last; the first table built comes last and is marked with '=' instead of '-'.
const char* const shutdownOrder =
    "-dependentGlobal\n-intervalNames\n-pitchClassNamesF\n-pitchClassNames\n"
    "-inversionNames\n-chordTypeNames\n=exclusiveInterpretations\n";

TEST(ConversionTables, DestroyedInReverseOrderAtExit)
{
    // The exit happens in a child process, so neither the echo switch nor the destruction touches
    // the tables the other tests use. The pattern is anchored at both ends, so extra output fails
    // too.
    EXPECT_EXIT(
        {
            detail::echoTableShutdown(true);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), std::string("^") + shutdownOrder + "$");
}

TEST(ConversionTables, DestroyedInReverseOrderAfterAFatalError)
{
    // Fatal errors must really end the process here, so throwing is switched off in the child. The
    // message has to appear before the first destruction line, and the status is 1 instead of 0.
    EXPECT_EXIT(
        {
            detail::echoTableShutdown(true);
            setFatalThrows(false);
            fatal(Stream::Error, "Error: stop");
        },
        ::testing::ExitedWithCode(1), std::string("^Error: stop\n") + shutdownOrder + "$");
}

TEST(ConversionTables, ChordTypesAndInversions)
{
    // The listing keeps insertion order, not numeric order: 103 stands before 102.
    EXPECT_EQ(printed(chordTypeNames()),
              "101:\tnote\n103:\tincmin\n102:\tincmaj\n104:\tdim\n105:\tmin\n106:\tmaj\n"
              "107:\taug\n108:\tminminx5\n109:\tdomsevx5\n110:\tfullydim\n111:\thalfdim\n"
              "112:\tminmin\n113:\tminmaj\n114:\tdomsev\n115:\tmajmaj\n116:\tfrench\n"
              "117:\tgerman\n118:\titalian\n201:\tneopol\n202:\tsecdom\n203:\tsecdomsev\n"
              "204:\tsecsev\n205:\tsecsevo\n206:\tsecsevc\n");
    EXPECT_EQ(printed(inversionNames()), "0:\t0\n1:\t1\n2:\t2\n3:\t3\n4:\t4\n5:\t5\n6:\t6\n");
    // The name for ENUM_NONE answers lookups in both directions although the listings above have
    // no line for it.
    for (EnumerationTable* table : {&chordTypeNames(), &inversionNames()}) {
        EXPECT_STREQ(table->getName(ENUM_NONE), "X");
        EXPECT_EQ(table->getNumber("X"), ENUM_NONE);
    }
    EXPECT_EQ(chordTypeNames().getNumber("domsev"), 114);
    EXPECT_EQ(chordTypeNames().getNumber("Maj"), ENUM_NONE);
    EXPECT_STREQ(inversionNames().getName(7), "");
}

// The spellings derived letter by letter: five classes per letter from
// double flat to double sharp, the gaps after C, D, F, G and A.
std::string expectedPitchClasses(const char* rest, const char* flat)
{
    const char letters[] = "CDEFGAB";
    // Each number is the undecorated letter, with two places on either side for accidentals. C
    // covers 0 to 4 and D 6 to 10, which leaves 5 unused; E ends at 16 and F starts at 17, so
    // there is no gap.
    const int naturals[] = {2, 8, 14, 19, 25, 31, 37};
    std::string text = std::string("-9999:\t") + rest + "\n";
    for (int i = 0; i < 7; i++) {
        for (int accidentals = -2; accidentals <= 2; accidentals++) {
            std::string name(1, letters[i]);
            // Only one of the two loops runs for a given value, and neither for a natural. With E
            // and -1 the first adds one flat sign, giving 13 and "E-" or "Ef".
            for (int k = 0; k < -accidentals; k++) {
                name += flat;
            }
            for (int k = 0; k < accidentals; k++) {
                name += '#';
            }
            text += std::to_string(naturals[i] + accidentals) + ":\t" + name + "\n";
        }
    }
    return text;
}

TEST(ConversionTables, PitchClassNames)
{
    EXPECT_EQ(printed(pitchClassNames()), expectedPitchClasses("R", "-"));
    EXPECT_EQ(printed(pitchClassNamesF()), expectedPitchClasses("r", "f"));
    for (EnumerationTable* table : {&pitchClassNames(), &pitchClassNamesF()}) {
        EXPECT_STREQ(table->getName(ENUM_NONE), "X");
        EXPECT_STREQ(table->getName(5), "");
        EXPECT_STREQ(table->getName(2), "C");
    }
    // Exact, case-sensitive names of each spelling only.
    EXPECT_EQ(pitchClassNames().getNumber("E-"), 13);
    EXPECT_EQ(pitchClassNames().getNumber("Ef"), ENUM_NONE);
    EXPECT_EQ(pitchClassNamesF().getNumber("Ef"), 13);
    EXPECT_EQ(pitchClassNamesF().getNumber("ef"), ENUM_NONE);
    EXPECT_EQ(pitchClassNamesF().getNumber("r"), -9999);
}

TEST(ConversionTables, IntervalNames)
{
    struct Degree {
        int number;
        const char* qualities[4];
        // Number of the diminished form in the first octave; the other qualities follow in steps
        // of one.
        int lowest;
    };
    const Degree degrees[] = {
        {1, {"dim", "per", "aug"}, -1}, {2, {"dim", "min", "maj", "aug"}, 4},
        {3, {"dim", "min", "maj", "aug"}, 10}, {4, {"dim", "per", "aug"}, 16},
        {5, {"dim", "per", "aug"}, 22}, {6, {"dim", "min", "maj", "aug"}, 27},
        {7, {"dim", "min", "maj", "aug"}, 33}, {8, {"dim", "per", "aug"}, 39},
    };
    std::string expected = "-9999:\tR\n";
    const char* suffixes[] = {"", "+8va", "+15ma"};
    for (int octave = 0; octave < 3; octave++) {
        for (const Degree& d : degrees) {
            if (octave > 0 && d.number == 1) {
                continue;  // unisons have no compound forms
            }
            // Degrees with three qualities leave the fourth pointer null, which ends the loop. The
            // major third an octave up is 10 + 2 + 40 = 52.
            for (int q = 0; q < 4 && d.qualities[q]; q++) {
                expected += std::to_string(d.lowest + q + 40 * octave) + ":\t" + d.qualities[q] +
                            std::to_string(d.number) + suffixes[octave] + "\n";
            }
        }
    }
    EXPECT_EQ(printed(intervalNames()), expected);
    // One entry for ENUM_NONE, one for the rest, and 28 + 25 + 25 intervals, the upper octaves
    // lacking the three unisons.
    EXPECT_EQ(intervalNames().getSize(), 1 + 1 + 78);

    EXPECT_STREQ(intervalNames().getName(23), "per5");
    EXPECT_STREQ(intervalNames().getName(52), "maj3+8va");
    EXPECT_STREQ(intervalNames().getName(120), "per8+15ma");
    // The augmented octave is 41 and the next diminished second is 44, so 42 falls in a gap.
    EXPECT_STREQ(intervalNames().getName(42), "");
    EXPECT_STREQ(intervalNames().getName(ENUM_NONE), "Error");
    EXPECT_EQ(intervalNames().getNumber("min7"), 34);
    EXPECT_EQ(intervalNames().getNumber("Error"), ENUM_NONE);
}

TEST(ConversionTables, InterpretationsUntouched)
{
    EXPECT_EQ(exclusiveInterpretations().getNumber("**kern"), 1);
    EXPECT_EQ(exclusiveInterpretations().getNumber("X"), ENUM_NONE);
}

}  // namespace
}  // namespace tonaria
