/*
 * Checks the name of each key number, and that a key result of 0 can be read as C major or as no
 * key by handing the scores filled by analyzeKey to hasNoKey.
 */
#include <gtest/gtest.h>

#include <string>

#include "FatalTesting.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/convert/ConversionTables.h"

using namespace tonaria;

TEST(KeyName, EveryKeyNumberInTheLibrarysSpelling)
{
    // Majors take 0 to 11 and minors 12 to 23, both rising by semitones from C, so A minor is 12 +
    // 9 = 21.
    const char* expected[24] = {
        "C major",  "C# major", "D major",  "E- major", "E major",  "F major",
        "F# major", "G major",  "A- major", "A major",  "B- major", "B major",
        "c minor",  "c# minor", "d minor",  "e- minor", "e minor",  "f minor",
        "f# minor", "g minor",  "a- minor", "a minor",  "b- minor", "b minor",
    };
    for (int key = 0; key < 24; key++) {
        EXPECT_EQ(HumdrumScore::keyName(key), expected[key]) << key;
    }
    EXPECT_FATAL(HumdrumScore::keyName(24), Stream::Error, "Error: key number must be 0 to 23, not 24");
    EXPECT_FATAL(HumdrumScore::keyName(-1), Stream::Error, "Error: key number must be 0 to 23, not -1");
}

TEST(KeyName, NoKeyIsToldApartFromCMajor)
{
    initializeConversionTables();
    struct Case {
        const char* what;
        const char* text;
        int key;
        bool none;
    };
    const Case cases[] = {
        {"score without notes", "**kern\n*-\n", 0, true},
        {"rests only", "**kern\n4r\n4r\n*-\n", 0, true},
        {"C major", "**kern\n4c\n4e\n4g\n2cc\n4f\n4d\n*-\n", 0, false},
        {"A minor", "**kern\n4A\n4c\n4e\n2a\n4g#\n4B\n*-\n", 21, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HumdrumScore score;
        score.readString(c.text);
        DynArray<double> scores;
        // The last line of 0 runs the range to the end of the score; the final 1 weights notes by
        // duration.
        int key = score.analyzeKey(scores, 0, 0, 1);
        EXPECT_EQ(key, c.key);
        // The first three cases all return key 0, so only the scores can separate them.
        EXPECT_EQ(HumdrumScore::hasNoKey(scores), c.none);
    }
}
