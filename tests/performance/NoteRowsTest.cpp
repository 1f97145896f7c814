/*
 * Checks how a **kern note token becomes a pitch name, and how a note's row takes its kern text
 * and pitch from one piece of a chord token.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <utility>

#include "tonaria/foundation/DynArray.h"
#include "tonaria/performance/NoteRows.h"

TEST(PitchName, SpelledWithOctaveMiddleCIsC4)
{
    // A single lower-case letter is octave 4 and each repeat goes one up, so "cc" is C5; a single
    // capital is octave 3 and each repeat goes one down, so "CC" is C2. Flats stay "-", and a
    // rest, a null token or a bare duration gives an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"4c", "C4"},    {"8cc#", "C#5"}, {"B-", "B-3"}, {"CC", "C2"},  {"4e--", "E--4"},
        {"[4ff##", "F##5"}, {"4r", ""},   {".", ""},    {"4", ""},
    };
    for (const auto& [kern, name] : cases) {
        EXPECT_EQ(tonaria::pitchName(kern), name) << kern;
    }
}

// Each note's kern is its own piece of the chord, whatever order the rows
// are asked in (a chord's notes, then another token's, then back) and
// however the pieces are spaced.
TEST(NoteRows, EachNoteGetsItsOwnPieceOfTheChord)
{
    // The append order matters: noteOf names these two records by index, 0 for the NoteOn and 1
    // for the NoteOff. Every note shares them, so the differing pitches expected below cannot come
    // from key 60.
    tonaria::DynArray<tonaria::EventRecord> events;
    events.append(tonaria::EventRecord{.kind = tonaria::EVENT_NOTE_ON, .value = 1, .time = 0.0,
                                          .text = nullptr, .data1 = 60.0, .data2 = 64.0, .sequence = 0.0});
    events.append(tonaria::EventRecord{.kind = tonaria::EVENT_NOTE_OFF, .value = 1, .time = 1.0,
                                          .text = nullptr, .data1 = 60.0, .data2 = 64.0, .sequence = 0.0});
    // Leading, doubled and trailing spaces make no pieces of their own: subtoken 1 is "8e-", and 3
    // is past the end and gives empty texts.
    const char* chord = " 4c  8e- [4gg ";
    const char* other = "2B-";
    auto noteOf = [](const char* token, int subtoken) {
        return tonaria::NoteDetail{.event = 0, .offEvent = 1, .line = 0, .fileLine = 0, .field = 0, .subtoken = subtoken, .measure = -1, .pass = 1,
                                      .onsetQ = 0, .durationQ = 1, .beat = 1, .spine = "1", .token = token};
    };
    const std::pair<const char*, int> asked[] = {{chord, 0}, {chord, 1}, {chord, 2}, {chord, 3}, {other, 0},
                                                 {chord, 2}, {chord, 0}, {chord, 2}, {chord, 1}, {other, 1}};
    const std::pair<const char*, const char*> expected[] = {{"4c", "C4"},   {"8e-", "E-4"}, {"[4gg", "G5"},
                                                            {"", ""},       {"2B-", "B-3"}, {"[4gg", "G5"},
                                                            {"4c", "C4"},   {"[4gg", "G5"}, {"8e-", "E-4"},
                                                            {"", ""}};
    // One object serves all the requests, so text kept from an earlier token or piece would show
    // up as a mismatch.
    tonaria::NoteRows rows;
    for (std::size_t i = 0; i < std::size(asked); i++) {
        tonaria::NoteRow row = rows.row(events, noteOf(asked[i].first, asked[i].second));
        EXPECT_EQ(row.kern, expected[i].first) << i;
        EXPECT_EQ(row.pitch, expected[i].second) << i;
    }
}
