#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tonaria/humdrum/NoteMarks.h"

using namespace tonaria;

namespace {

// The marks as letters, so that a table of cases reads at a glance:
// articulation (- ~ ' `), accent (- ^ H), arpeggio (- : S), then f for a
// fermata, g grace, t tie continued, r rest.
std::string shown(const NoteMarks& marks)
{
    std::string text;
    text += "-~'`"[static_cast<int>(marks.articulation)];
    text += "-^H"[static_cast<int>(marks.accent)];
    text += "-:S"[static_cast<int>(marks.arpeggio)];
    text += marks.fermata ? "f" : "";
    text += marks.grace ? "g" : "";
    text += marks.tieContinues ? "t" : "";
    text += marks.rest ? "r" : "";
    return text;
}

std::string shownChord(const char* token)
{
    std::vector<NoteMarks> pieces;
    readChordMarks(token, pieces);
    std::string text;
    for (const NoteMarks& piece : pieces) {
        text += (text.empty() ? "" : " ") + shown(piece);
    }
    return text;
}

}  // namespace

TEST(NoteMarks, MarksOfOneNote)
{
    struct Case {
        const char* subtoken;
        const char* marks;
    };
    const Case cases[] = {
        {"4c", "---"},
        {"8c#'", "'--"},
        {"8c#`", "`--"},
        {"4e~", "~--"},
        {"4G^", "-^-"},
        {"4G^^", "-H-"},
        {"2.e-;", "---f"},
        {"4c:", "--:"},
        {"4c::", "--S"},
        // Portato is staccato; staccato with staccatissimo the shorter.
        {"4c'~", "'--"},
        {"4c~'", "'--"},
        {"4c'`", "`--"},
        {"4c`~", "`--"},
        // Marks in any order around the note, with others between.
        {"(8.BB-^y\\L", "-^-"},
        {"4GGG<'</)", "'--"},
        {"8aa'>J", "'--"},
        {"4cc#^<;", "-^-f"},
        // Hidden marks ('y' after them) are played all the same.
        {"8GGG'yy/)", "'--"},
        {"8r;yy", "---fr"},
        {"2BBB^y/", "-^-"},
        // Grace notes, tie continuations and rests.
        {"8cq", "---g"},
        {"q8cc", "---g"},
        {"8ccQ", "---g"},
        {"8ccP", "---g"},
        {"4c_", "---t"},
        {"4c]", "---t"},
        {"[4c", "---"},
        {"4c];", "---ft"},
        {"8reee", "---r"},
        {"4r;", "---fr"},
        {"8rbb`", "`--r"},
        // The first note letter says whether it is a rest.
        {"4cr", "---"},
        {"4A-", "---"},
        {"", "---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtoken);
        EXPECT_EQ(shown(readNoteMarks(c.subtoken)), c.marks);
    }
}

TEST(NoteMarks, WhatHoldsAFermata)
{
    for (const char* held : {"4c;", "4r;", "4c];", "4c_;", "2.e-;yy"}) {
        SCOPED_TRACE(held);
        EXPECT_TRUE(holdsFermata(readNoteMarks(held)));
    }
    for (const char* free : {"8cq;", "q8c;", "4c", "4c:"}) {
        SCOPED_TRACE(free);
        EXPECT_FALSE(holdsFermata(readNoteMarks(free)));
    }
}

TEST(NoteMarks, ChordRule)
{
    struct Case {
        const char* token;
        const char* marks;
    };
    const Case cases[] = {
        // Written once, for the whole chord: on a note or a positioned rest.
        {"8c# 8G# 8C#'", "'-- '-- '--"},
        {"8bbb 8reee 8rbb`", "`-- `--r `--r"},
        {"4c^^ 4e 4g", "-H- -H- -H-"},
        {"4c~ 4e 4g", "~-- ~-- ~--"},
        // Written on several notes: theirs alone.
        {"4g'> 4f'> 4Bn'> 4G", "'-- '-- '-- ---"},
        {"4c~ 4e 4g'", "~-- --- '--"},
        // A note's own accent is kept, light or heavy.
        {"2bb-^^> 2gg 2dd-X^<", "-H- --- -^-"},
        {"4c^ 4e^ 4g^", "-^- -^- -^-"},
        // Length and accent are ruled apart.
        {"(>4f' 4c 4A^<", "'^- '^- '^-"},
        {"8ccc#'>L 8cc#^<", "'^- '^-"},
        // A tie's continuation neither gives nor takes.
        {"4cc#'< 4a'< 4e'<] 4c#", "'-- '-- '--t ---"},
        {"4c]' 4e 4g", "'--t --- ---"},
        {"4c] 4e 4g^", "---t -^- -^-"},
        // Rolls and fermatas stay on the notes that carry them.
        {"4c 4e 4g:", "--- --- --:"},
        {"4c; 2e", "---f ---"},
        // One note, runs of spaces, a null token.
        {"4c'", "'--"},
        {"4c  4e'", "'-- '--"},
        {".", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(shownChord(c.token), c.marks);
    }
}
