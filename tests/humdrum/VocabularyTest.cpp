/*
 * Checks startsNote on single kern pieces: a pitch that begins or opens a tie is struck, while tie
 * continuations and ends, rests, bare durations, barlines and empty pieces are not.
 */
#include <gtest/gtest.h>

#include "tonaria/humdrum/HumdrumVocabulary.h"

using namespace tonaria;

TEST(Vocabulary, WhichKernPiecesStrikeANote)
{
    struct Case {
        const char* piece;
        bool struck;
    };
    const Case cases[] = {
        {"4c", true},     {"[8dd#", true},  {"8qC", true},   {"4.B-L", true},  {"(4a)", true},
        {"4c]", false},   {"4c_", false},   {"]4c", false},  {"4r", false},    {"2ryy", false},
        {"4RR", false},   {"1", false},     {"", false},     {"=", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(startsNote(c.piece), c.struck) << '"' << c.piece << '"';
    }
}
