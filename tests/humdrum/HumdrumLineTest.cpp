/*
 * Pins down how a HumdrumLine classifies one line of text, splits it at tabs into fields, takes
 * edits and copies, and gives the text back. Tests typically build a line from a literal and
 * compare what its getters return, often by running a table of cases through the same checks.
 * Misuse is tested by matching the full error message and the stream it belongs to. The lines are
 * independent objects, but the table of exclusive interpretations is shared, so a name registered
 * through one line is known to later lookups. The last test applies random edits to a line and to
 * a plain model side by side and compares the two after every step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "FatalTesting.h"
#include "tonaria/foundation/ExInterpTable.h"
#include "tonaria/humdrum/HumdrumLine.h"

using namespace tonaria;

namespace {

// Copies the tokens into owned strings, so the result can be compared with a vector literal and
// stays valid when the argument is a temporary, as it is in several calls below.
std::vector<std::string> fieldsOf(const HumdrumLine& line)
{
    std::vector<std::string> fields;
    for (int i = 0; i < line.getFieldCount(); i++) {
        fields.emplace_back(line.getToken(i));
    }
    return fields;
}

// Pieces joined by single spaces, piece k replaced: the tokenizer's view of
// a chord, written out plainly.
std::string replaceSubtokenForTest(const std::string& field, size_t k, const std::string& text)
{
    std::vector<std::string> pieces;
    std::istringstream words(field);
    std::string word;
    // Stream extraction skips runs of blanks and blanks at either end, so no empty piece can
    // arise: "8d  8f" gives "8d" and "8f".
    while (words >> word) {
        pieces.push_back(word);
    }
    std::string result;
    for (size_t i = 0; i < pieces.size(); i++) {
        // A k past the last piece replaces nothing, yet the blanks are still normalised. With k =
        // 1 and "2g", "8d  8f" becomes "8d 2g", "4c" stays "4c" and "" stays "".
        result += (i ? " " : "") + (i == k ? text : pieces[i]);
    }
    return result;
}

}  // namespace

TEST(HumdrumLine, ClassifiesByFirstCharacters)
{
    struct Case {
        const char* text;
        int type;
    };
    // Longer prefixes must win over shorter ones: "!!!" also begins with "!!" and "!", yet counts
    // as bibliographic. Leading blanks are not skipped, so " 4c" is data because no special
    // character stands first.
    const Case cases[] = {
        {"", LINE_EMPTY},
        {"!", LINE_LOCAL_COMMENT},
        {"!x", LINE_LOCAL_COMMENT},
        {"!!", LINE_GLOBAL_COMMENT},
        {"!!x", LINE_GLOBAL_COMMENT},
        {"!!!", LINE_BIBLIOGRAPHIC},
        {"!!!OTL: x", LINE_BIBLIOGRAPHIC},
        {"=", LINE_MEASURE},
        {"=12", LINE_MEASURE},
        {"*", LINE_INTERPRETATION},
        {"**kern", LINE_INTERPRETATION},
        {" 4c", LINE_DATA},
        {"\t4c", LINE_DATA},
        {".", LINE_DATA},
    };
    for (const Case& c : cases) {
        HumdrumLine line(c.text);
        EXPECT_EQ(line.getType(), c.type) << '"' << c.text << '"';
    }
    // A default-constructed line is not the same as one built from "": it has type LINE_UNKNOWN
    // and no fields, while "" gives LINE_EMPTY and, as the next test shows, one empty field.
    HumdrumLine fresh;
    EXPECT_EQ(fresh.getType(), LINE_UNKNOWN);
    EXPECT_EQ(fresh.getFieldCount(), 0);
    EXPECT_STREQ(fresh.getLine(), "");

    // Each predicate holds for exactly its own type; isComment for the three.
    HumdrumLine bib("!!!COM: x");
    EXPECT_TRUE(bib.isBibliographic());
    EXPECT_TRUE(bib.isComment());
    // The predicates follow the stored type rather than the prefix, so a "!!!" line is not a
    // global comment although it starts with "!!".
    EXPECT_FALSE(bib.isGlobalComment());
    EXPECT_TRUE(HumdrumLine("!! x").isComment());
    EXPECT_TRUE(HumdrumLine("! x").isComment());
    EXPECT_FALSE(HumdrumLine("*").isComment());
    EXPECT_TRUE(HumdrumLine("").isEmpty());
    EXPECT_TRUE(HumdrumLine("=1").isMeasure());
    EXPECT_TRUE(HumdrumLine("4c").isData());
    EXPECT_FALSE(HumdrumLine("4c").isInterpretation());
}

TEST(HumdrumLine, SplitsAtEveryTabWithoutTrimming)
{
    EXPECT_EQ(fieldsOf(HumdrumLine("4c\t4e")), (std::vector<std::string>{"4c", "4e"}));
    // Two adjacent tabs enclose an empty field. Dropping it would shift the fields after it into
    // the wrong spine.
    EXPECT_EQ(fieldsOf(HumdrumLine("4c\t\t4e")), (std::vector<std::string>{"4c", "", "4e"}));
    EXPECT_EQ(fieldsOf(HumdrumLine("\t 4c ")), (std::vector<std::string>{"", " 4c "}));
    EXPECT_EQ(fieldsOf(HumdrumLine("")), (std::vector<std::string>{""}));
    // Global comments are split at tabs like other lines, while getLine still returns the text
    // whole.
    HumdrumLine global("!! a\tb");
    EXPECT_EQ(global.getType(), LINE_GLOBAL_COMMENT);
    EXPECT_EQ(fieldsOf(global), (std::vector<std::string>{"!! a", "b"}));
    EXPECT_STREQ(global.getLine(), "!! a\tb");
    EXPECT_EQ(global.getTokenLength(0), 4);
    EXPECT_EQ(global.getTokenView(1), "b");

    // Every per-field slot starts out unassigned.
    HumdrumLine line("4c\t4e\t4g");
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(line.getExInterpNum(i), ENUM_NONE);
        EXPECT_STREQ(line.getSpineInfo(i), "");
        EXPECT_EQ(line.getNullRefLine(i), -1);
        EXPECT_EQ(line.getNullRefField(i), -1);
    }
}

TEST(HumdrumLine, DropsOneTrailingLineEnd)
{
    struct Case {
        const char* text;
        const char* kept;
    };
    // Just one character is removed, whichever of the two line ends it is. "4c\r\n" loses the
    // newline and keeps the carriage return, giving "4c\r".
    const Case cases[] = {
        {"4c\r", "4c"}, {"4c\n", "4c"}, {"4c\r\n", "4c\r"}, {"\r", ""}, {"4c\r\r", "4c\r"},
    };
    for (const Case& c : cases) {
        HumdrumLine line(c.text);
        EXPECT_STREQ(line.getLine(), c.kept);
    }
    // Classification sees the text after the line end is dropped; otherwise the carriage return
    // would make this a data line.
    EXPECT_EQ(HumdrumLine("\r").getType(), LINE_EMPTY);
}

TEST(HumdrumLine, TrailingTabIsFatal)
{
    EXPECT_FATAL(HumdrumLine("4c\t"), Stream::Error, "Error: trailing tab character in line: 4c\t");
    // The carriage return goes first, so the tab before it is trailing.
    EXPECT_FATAL(HumdrumLine("4c\t\r"), Stream::Error,
                 "Error: trailing tab character in line: 4c\t");
    HumdrumLine line("4d");
    // Assigning text runs the same check as construction. A lone tab is caught as well, since
    // nothing follows it.
    EXPECT_FATAL(line = "\t", Stream::Error, "Error: trailing tab character in line: \t");
    EXPECT_FATAL_EXIT(HumdrumLine("a\tb\t"), "Error: trailing tab character in line: a\tb\t");
}

TEST(HumdrumLine, NulByteEndsTheText)
{
    HumdrumLine line;
    // The explicit length carries the NUL into setLine: five characters, the NUL and three more
    // make 9. A plain C string would end at the NUL before the call.
    line.setLine(std::string_view("4c\t4e\0\t4g", 9));
    EXPECT_STREQ(line.getLine(), "4c\t4e");
    EXPECT_EQ(line.getFieldCount(), 2);
    // What stood after the NUL does not count, a tab included.
    line.setLine(std::string_view("4c\0\t", 4));
    // The text has to be cut at the NUL before the trailing tab check runs. Were the order
    // reversed, the final tab would end this call with the fatal error.
    EXPECT_EQ(line.getFieldCount(), 1);
    line.setLine(std::string_view("\0abc", 4));
    EXPECT_EQ(line.getType(), LINE_EMPTY);
}

TEST(HumdrumLine, PathIndicatorsAndExclusiveInterpretations)
{
    // One matching field is enough, wherever it stands in the line.
    EXPECT_TRUE(HumdrumLine("*\t*^").hasPathIndicator());
    EXPECT_TRUE(HumdrumLine("*-\t*-").hasPathIndicator());
    for (const char* indicator : {"*+", "*x", "*v"}) {
        EXPECT_TRUE(HumdrumLine(indicator).hasPathIndicator()) << indicator;
    }
    // The whole token has to match, so an indicator with further characters is an ordinary
    // interpretation. Two lines down, the leading "!" makes the line a comment and its "*^" plain
    // text.
    EXPECT_FALSE(HumdrumLine("*^x").hasPathIndicator());
    EXPECT_FALSE(HumdrumLine("*clefG2\t*").hasPathIndicator());
    EXPECT_FALSE(HumdrumLine("!*^").hasPathIndicator());
    EXPECT_TRUE(HumdrumLine("**kern\t*").hasExclusiveInterpretation());
    EXPECT_TRUE(HumdrumLine("*\t**dynam").hasExclusiveInterpretation());
    EXPECT_FALSE(HumdrumLine("*\t*k[]").hasExclusiveInterpretation());
    EXPECT_FALSE(HumdrumLine("!**kern").hasExclusiveInterpretation());
}

TEST(HumdrumLine, SubtokenCountFollowsLineType)
{
    struct Case {
        const char* text;
        int count;
    };
    // A run of separators counts once, but a leading one adds to the count, so " 4c" gives 2.
    // Data, measure and bibliographic lines are split; an interpretation or local comment counts
    // as one piece whatever it contains; global comments and empty lines give 0.
    const Case cases[] = {
        {"4c 4e 4g", 3}, {"4c  4e", 3},  {" 4c", 2},       {"4c", 1},
        {"=1 x", 2},     {"!!!a b", 2},  {"*a b c", 1},    {"!a b c", 1},
        {"!!a b c", 0},  {"", 0},
    };
    for (const Case& c : cases) {
        HumdrumLine line(c.text);
        EXPECT_EQ(line.getSubtokenCount(0, ' '), c.count) << '"' << c.text << '"';
    }
    EXPECT_EQ(HumdrumLine("4c,4e").getSubtokenCount(0, ','), 2);
}

TEST(HumdrumLine, SubtokenExtraction)
{
    // The tab leaves blanks on both sides: field 0 is "4c  4e " and field 1 is " 16cc# ".
    HumdrumLine line("4c  4e \t 16cc# ");
    char buffer[64];
    EXPECT_STREQ(line.getSubtoken(buffer, 0, 0, 64, ' '), "4c");
    EXPECT_STREQ(line.getSubtoken(buffer, 0, 1, 64, ' '), "4e");
    // A piece index out of range, negative ones included, gives an empty string. Only a bad field
    // index is fatal, as the end of this test shows.
    EXPECT_STREQ(line.getSubtoken(buffer, 0, 2, 64, ' '), "");
    EXPECT_STREQ(line.getSubtoken(buffer, 0, -1, 64, ' '), "");
    // Leading and trailing separators give no piece.
    EXPECT_STREQ(line.getSubtoken(buffer, 1, 0, 64, ' '), "16cc#");
    EXPECT_STREQ(line.getSubtoken(buffer, 1, 1, 64, ' '), "");

    struct Limit {
        int maxLength;
        const char* result;
    };
    // The limit includes the terminating NUL: 3 leaves room for "16", 6 just holds the five
    // characters of "16cc#", and 1 holds the terminator alone. Zero or a negative value means no
    // limit, so the caller's buffer must then be large enough for the whole piece.
    const Limit limits[] = {{3, "16"}, {5, "16cc"}, {6, "16cc#"}, {0, "16cc#"}, {-1, "16cc#"},
                            {1, ""}};
    for (const Limit& l : limits) {
        EXPECT_STREQ(line.getSubtoken(buffer, 1, 0, l.maxLength, ' '), l.result) << l.maxLength;
    }

    EXPECT_EQ(line.getSubtoken(0, 1, ' '), "4e");
    // Starting from a non-empty string shows that a missing piece clears the output instead of
    // leaving the old content.
    std::string out = "old";
    line.getSubtoken(out, 0, 5, ' ');
    EXPECT_EQ(out, "");
    EXPECT_EQ(HumdrumLine("a,,b").getSubtoken(0, 1, ','), "b");
    EXPECT_FATAL(line.getSubtoken(buffer, 2, 0, 64, ' '), Stream::Error,
                 "Error trying to access invalid spine field: 2");
}

TEST(HumdrumLine, SubtokensOfAnyLengthAreWhole)
{
    std::string longNote(5000, 'c');
    longNote = "4" + longNote;
    std::string text = "8d " + longNote + " 8e";
    HumdrumLine line(text.c_str());
    EXPECT_EQ(line.getSubtoken(0, 1, ' '), longNote);
    // One extra character for the terminator; the length 0 passed below sets no limit, so the
    // buffer has to hold all 5001 characters and the NUL.
    std::vector<char> buffer(longNote.size() + 1);
    EXPECT_EQ(std::string(line.getSubtoken(buffer.data(), 0, 1, 0, ' ')), longNote);
    EXPECT_EQ(line.getSubtoken(0, 2, ' '), "8e");
    // Interleaved extractions do not disturb each other.
    HumdrumLine other("1a 1b");
    EXPECT_EQ(line.getSubtokenView(0, 0, ' '), "8d");
    EXPECT_EQ(other.getSubtokenView(0, 1, ' '), "1b");
    EXPECT_EQ(line.getSubtokenView(0, 2, ' '), "8e");
}

TEST(HumdrumLine, SetSubtokenCollapsesSeparators)
{
    struct Case {
        const char* field;
        int k;
        const char* text;
        const char* result;
    };
    // The field is rebuilt from its pieces joined by single separators, so its spacing changes
    // even where k matches nothing: " 4c  4e " with k = 5 becomes "4c 4e". A field of blanks has
    // no piece to replace and ends up empty.
    const Case cases[] = {
        {"4c  4e 4f", 1, "8g", "4c 8g 4f"},
        {"4c  4e 4f", 0, "2c", "2c 4e 4f"},
        {" 4c  4e ", 5, "x", "4c 4e"},
        {"   ", 0, "x", ""},
        {"4c", 0, "16dd-", "16dd-"},
    };
    for (const Case& c : cases) {
        // The second field shows that the edit leaves its neighbour alone and that the line text
        // is rebuilt around the new field.
        HumdrumLine line((std::string(c.field) + "\t4a").c_str());
        line.setSubtoken(0, c.k, c.text, ' ');
        EXPECT_STREQ(line.getToken(0), c.result) << c.field;
        EXPECT_EQ(line.getLine(), std::string(c.result) + "\t4a");
    }
}

TEST(HumdrumLine, EditedFieldsRebuildTheText)
{
    HumdrumLine line("4c\t4e");
    line.setToken(1, "4d");
    EXPECT_STREQ(line.getLine(), "4c\t4d");
    line.setToken(0, "8cc");
    line.setToken(1, "");
    // Edits do not pass through the trailing tab check: an emptied last field gives a text ending
    // in a tab, which would be fatal if read as a new line.
    EXPECT_STREQ(line.getLine(), "8cc\t");
    std::ostringstream out;
    out << line;
    EXPECT_EQ(out.str(), "8cc\t");

    // A field's own storage, or another field's, may be passed back.
    HumdrumLine same("4c\t4e");
    same.setToken(0, same.getToken(0));
    same.setToken(1, same.getToken(0));
    EXPECT_STREQ(same.getLine(), "4c\t4c");
    // The argument points at text the line itself handed out, so setLine must take what it needs
    // from it before discarding the old content.
    same.setLine(same.getLine());
    EXPECT_STREQ(same.getLine(), "4c\t4c");
    EXPECT_FATAL(same.setToken(2, "x"), Stream::Error,
                 "Error trying to access invalid spine field: 2");

    // setLine after edits starts from the new text alone.
    line.setLine("2g");
    EXPECT_EQ(fieldsOf(line), (std::vector<std::string>{"2g"}));
    EXPECT_STREQ(line.getLine(), "2g");
}

TEST(HumdrumLine, InsertAndAppendFields)
{
    HumdrumLine line("4c\t4e");
    line.setExInterp(0, 1);
    line.setExInterp(1, 1);
    line.setSpineInfo(0, "1");
    line.setSpineInfo(1, "2");
    line.setNullRefLine(1, 7);
    line.setNullRefField(1, 3);

    // Everything stored per field moves along with its field. The references 7 and 3 set on field
    // 1 are found on field 2 afterwards, while the new field 1 starts at -1.
    line.insertField(1, "4g", 1, "(1)b");
    EXPECT_EQ(fieldsOf(line), (std::vector<std::string>{"4c", "4g", "4e"}));
    EXPECT_STREQ(line.getSpineInfo(1), "(1)b");
    EXPECT_STREQ(line.getSpineInfo(2), "2");
    EXPECT_EQ(line.getNullRefLine(1), -1);
    EXPECT_EQ(line.getNullRefLine(2), 7);
    EXPECT_EQ(line.getNullRefField(2), 3);
    EXPECT_STREQ(line.getLine(), "4c\t4g\t4e");
    EXPECT_EQ(line.getType(), LINE_DATA);

    // An interpretation given by name is stored as its number; "**kern" is number 1.
    line.appendField("x", "**kern", "3");
    EXPECT_EQ(line.getFieldCount(), 4);
    EXPECT_EQ(line.getExInterpNum(3), 1);
    // Index -1 appends at the end. Without a spine info argument the new field gets an empty one.
    line.insertField(-1, "last", ENUM_NONE);
    EXPECT_STREQ(line.getToken(4), "last");
    EXPECT_STREQ(line.getSpineInfo(4), "");

    // An empty line gains its first field.
    HumdrumLine empty;
    empty.appendField("**kern", 1, "1");
    EXPECT_EQ(empty.getFieldCount(), 1);
    EXPECT_STREQ(empty.getLine(), "**kern");
}

TEST(HumdrumLine, UnknownInterpretationNamesAreRegistered)
{
    ExInterpTable& table = exclusiveInterpretations();
    // A lookup alone does not register a name. The name must be unused elsewhere in this test
    // program, because the table outlives the lines.
    ASSERT_EQ(table.getNumber("**lineTestFresh"), ENUM_NONE);
    HumdrumLine line("x\ty");
    // Setting an unknown name adds it to the table. Names added this way get numbers from 1000 up,
    // and later uses of the name, as in appendField below, find the same number.
    line.setExInterp(0, "**lineTestFresh");
    int number = table.getNumber("**lineTestFresh");
    EXPECT_GE(number, 1000);
    EXPECT_EQ(line.getExInterpNum(0), number);
    EXPECT_STREQ(line.getExInterp(0), "**lineTestFresh");
    line.appendField("z", "**lineTestFresh");
    EXPECT_EQ(line.getExInterpNum(2), number);
    EXPECT_EQ(line.countExInterp("**lineTestFresh"), 2);
    EXPECT_EQ(line.countExInterp(number), 2);
    // An unknown name looks up as ENUM_NONE, the number of field 1.
    EXPECT_EQ(line.countExInterp("**neverSeenHere"), 1);
    // A field without an interpretation has an empty name.
    EXPECT_STREQ(HumdrumLine("a").getExInterp(0), "");
}

TEST(HumdrumLine, FieldIndexErrorsHaveTheirOwnMessages)
{
    HumdrumLine line("4c\t4e");
    EXPECT_FATAL(line.getToken(2), Stream::Error, "Error trying to access invalid spine field: 2");
    EXPECT_FATAL(line.getToken(-1), Stream::Error,
                 "Error trying to access invalid spine field: -1");
    EXPECT_FATAL(line.getExInterpNum(2), Stream::Error,
                 "Error: accessing too large a spine field number: 2");
    EXPECT_FATAL(line.getExInterp(5), Stream::Error,
                 "Error: accessing too large a spine field number: 5");
    // The edit comes before the next errors on purpose of the check: their messages quote the
    // line, and must show the current "4c\t4f" rather than the text first read.
    line.setToken(1, "4f");
    EXPECT_FATAL(line.setExInterp(2, 1), Stream::Error,
                 "Error: accessing too large a field number: 2 in line: 4c\t4f");
    EXPECT_FATAL(line.setExInterp(-1, "**kern"), Stream::Error,
                 "Error: accessing too large a field number: -1 in line: 4c\t4f");
    // The maximum in this message is the last valid index, 1 for a line of two fields, not the
    // number of fields.
    EXPECT_FATAL(line.getSpineInfo(2), Stream::Error,
                 "Error: accessing invalid array location 2 Maximum is 1");
    EXPECT_FATAL(line.setNullRefLine(3, 0), Stream::Error,
                 "Error: accessing invalid array location 3 Maximum is 1");
    EXPECT_FATAL(line.getPrimaryTrack(-1), Stream::Error,
                 "Error: accessing invalid array location -1 Maximum is 1");
}

TEST(HumdrumLine, SpineInfoReportOnWrongSize)
{
    HumdrumLine line("4c\t4d");
    const char* infos[] = {"1"};
    // The second argument is the number of infos and must equal the field count, here 2. The third
    // is used in the report as the input line number. The rejected infos are printed joined by
    // tabs.
    EXPECT_FATAL(line.setSpineInfo(infos, 1, 2), Stream::Output,
                 "Error: new spine information is not the right size\n"
                 "1\n"
                 "Required size is: 2\n"
                 "New size would be: 1\n"
                 "Input line of error: 2\n"
                 "Line: 4c\t4d");
    const char* three[] = {"1", "(2)a", "(2)b"};
    EXPECT_FATAL(line.setSpineInfo(three, 3, 9), Stream::Output,
                 "Error: new spine information is not the right size\n"
                 "1\t(2)a\t(2)b\n"
                 "Required size is: 2\n"
                 "New size would be: 3\n"
                 "Input line of error: 9\n"
                 "Line: 4c\t4d");
}

TEST(HumdrumLine, SetSpineInfoForms)
{
    HumdrumLine line("4c\t4d");
    line.setExInterp(1, 1);
    const char* infos[] = {"(1)a", "(1)b"};
    line.setSpineInfo(infos, 2, 1);
    EXPECT_STREQ(line.getSpineInfo(0), "(1)a");
    EXPECT_STREQ(line.getSpineInfo(1), "(1)b");
    EXPECT_EQ(line.getExInterpNum(1), 1);  // the numbers stay

    DynArray<std::string> strings(2);
    strings[0] = "3";
    strings[1] = "4";
    // This form takes the count from the array itself, so only the line number for the report is
    // passed.
    line.setSpineInfo(strings, 1);
    EXPECT_STREQ(line.getSpineInfo(1), "4");

    HumdrumLine other("8e\t8f");
    // Taking infos from another line copies the strings but not the interpretation numbers: field
    // 1 of the source has number 1, while the same field here stays at ENUM_NONE.
    other.setSpineInfo(line, 5);
    EXPECT_STREQ(other.getSpineInfo(0), "3");
    EXPECT_EQ(other.getPrimaryTrack(1), 4);
    EXPECT_EQ(other.getExInterpNum(1), ENUM_NONE);
    // The source keeps its own.
    other.setSpineInfo(0, "9");
    EXPECT_STREQ(line.getSpineInfo(0), "3");
}

TEST(HumdrumLine, PrimaryTrackAndTrackValue)
{
    struct Case {
        const char* info;
        int primary;
        double value;
    };
    // The primary track is the number inside the innermost parentheses. The letter directly after
    // that pair adds a thousandth per step from "a", in either case: "(1)c" gives 1 + 2 * 0.001 =
    // 1.002. Letters of outer splits are ignored, so "((1)b)a" is 1.001 and "((1)a)b" is 1. For a
    // joined spine such as "(2)a 3", the first part decides.
    const Case cases[] = {
        {"1", 1, 1.0},          {"(1)a", 1, 1.0},       {"(1)b", 1, 1.001},
        {"((1)a)b", 1, 1.0},    {"((1)b)a", 1, 1.001},  {"(12)a", 12, 12.0},
        {"2", 2, 2.0},          {"(2)a 3", 2, 2.0},     {"((12)a)b", 12, 12.0},
        {"(3)B", 3, 3.001},     {"(1)c", 1, 1.002},
    };
    HumdrumLine line("x");
    for (const Case& c : cases) {
        line.setSpineInfo(0, c.info);
        EXPECT_EQ(line.getPrimaryTrack(0), c.primary) << c.info;
        // Thousandths have no exact binary form, so the values are compared with a tolerance.
        EXPECT_NEAR(line.getTrackValue(0), c.value, 1e-12) << c.info;
    }
}

TEST(HumdrumLine, FieldComparisons)
{
    HumdrumLine line("4c\t4c\t.\t4c");
    EXPECT_FALSE(line.equalFields());
    EXPECT_TRUE(HumdrumLine("*\t*\t*").equalFields());
    EXPECT_TRUE(HumdrumLine("x").equalFields());
    EXPECT_FALSE(line.allFieldsEqual("4c"));
    EXPECT_TRUE(HumdrumLine(".\t.").allFieldsEqual("."));
    // Whole tokens are compared; a field that merely begins with the given text does not match.
    EXPECT_FALSE(HumdrumLine(".\t..").allFieldsEqual("."));

    int other = exclusiveInterpretations().getNumber("**qual");
    line.setExInterp(0, 1);
    line.setExInterp(1, 1);
    line.setExInterp(2, other);
    line.setExInterp(3, 1);
    // Given an interpretation, the comparison skips fields of other types. The "." in field 2 made
    // the whole line unequal above, but belongs to "**qual" and no longer counts.
    EXPECT_TRUE(line.equalFields(1));
    EXPECT_TRUE(line.equalFields("**kern"));
    EXPECT_TRUE(line.allFieldsEqual(1, "4c"));
    EXPECT_TRUE(line.allFieldsEqual("**qual", "."));
    EXPECT_FALSE(line.allFieldsEqual("**qual", "4c"));
    // Nothing to compare: true.
    EXPECT_TRUE(line.equalFields(0));
    EXPECT_TRUE(line.allFieldsEqual(0, "anything"));
    line.setToken(3, "4d");
    EXPECT_FALSE(line.equalFields(1));
    EXPECT_EQ(line.countExInterp(1), 3);
    EXPECT_EQ(line.countExInterp("**qual"), 1);
}

TEST(HumdrumLine, CopiesAreDeep)
{
    HumdrumLine line("4c\t.", 7);
    line.setSpineCount(2);
    line.setSpineInfo(0, "1");
    line.setExInterp(0, 1);
    line.setNullRefLine(1, 4);
    line.setDuration(1.5);
    line.setBeat(2.25);
    line.setAbsBeat(10.1);

    HumdrumLine copy(line);
    EXPECT_STREQ(copy.getLine(), "4c\t.");
    EXPECT_EQ(copy.getLineNumber(), 7);
    EXPECT_EQ(copy.getSpineCount(), 2);
    EXPECT_STREQ(copy.getSpineInfo(0), "1");
    EXPECT_EQ(copy.getExInterpNum(0), 1);
    EXPECT_EQ(copy.getNullRefLine(1), 4);
    EXPECT_EQ(copy.getDuration(), 1.5);
    // The absolute beat is held in single precision, so 10.1 comes back rounded. The duration 1.5
    // is exact in binary and needs no cast.
    EXPECT_EQ(copy.getAbsBeat(), static_cast<double>(10.1f));

    // The copy is changed in several kinds of storage, namely token, spine info, interpretation
    // and reference. The source must keep its old value in each, which shared storage would break.
    copy.setToken(0, "8d");
    copy.setSpineInfo(0, "(1)a");
    copy.setExInterp(0, 999);
    copy.setNullRefLine(1, 5);
    EXPECT_STREQ(line.getLine(), "4c\t.");
    EXPECT_STREQ(line.getSpineInfo(0), "1");
    EXPECT_EQ(line.getExInterpNum(0), 1);
    EXPECT_EQ(line.getNullRefLine(1), 4);

    HumdrumLine assigned;
    assigned = copy;
    EXPECT_STREQ(assigned.getLine(), "8d\t.");
    EXPECT_EQ(assigned.getExInterpNum(0), 999);
    const HumdrumLine& self = assigned;
    // Self-assignment must not release the content before copying from it.
    assigned = self;
    EXPECT_STREQ(assigned.getLine(), "8d\t.");
    EXPECT_STREQ(assigned.getSpineInfo(0), "(1)a");
}

TEST(HumdrumLine, AssigningTextKeepsLineSlots)
{
    HumdrumLine line("4c", 3);
    line.setSpineCount(4);
    line.setDuration(2);
    line.setBeat(3);
    line.setAbsBeat(4);
    line.setSpineInfo(0, "1");
    // Assigning text resets the three rhythm values and the data kept per field, but leaves the
    // line number and spine count, which do not come from the text.
    line = "4d\t4e";
    EXPECT_EQ(line.getLineNumber(), 3);
    EXPECT_EQ(line.getSpineCount(), 4);
    EXPECT_EQ(line.getDuration(), 0.0);
    EXPECT_EQ(line.getBeat(), 0.0);
    EXPECT_EQ(line.getAbsBeat(), 0.0);
    EXPECT_STREQ(line.getSpineInfo(1), "");

    // setLine alone leaves the rhythm values.
    line.setDuration(2);
    line.setLine("4f");
    EXPECT_EQ(line.getDuration(), 2.0);

    // A negative count is ignored and the old value stays; zero is accepted.
    line.setSpineCount(-1);
    EXPECT_EQ(line.getSpineCount(), 4);
    line.setSpineCount(0);
    EXPECT_EQ(line.getSpineCount(), 0);

    // Single precision storage.
    line.setBeat(1.0 / 3.0);
    EXPECT_EQ(line.getBeat(), static_cast<double>(static_cast<float>(1.0 / 3.0)));
}

TEST(HumdrumLine, RandomEditsMatchASimpleModel)
{
    // The line keeps read fields in one block and edited ones apart; a plain
    // list of strings must see the same fields, text and references.
    struct Model {
        // The four lists run in parallel, one entry per field, so an insertion has to touch all of
        // them at the same index.
        std::vector<std::string> tokens;
        std::vector<int> refLine;
        std::vector<int> refField;
        std::vector<std::string> infos;
    };
    // The choice covers an empty token, chords with one and two blanks, and tokens that change the
    // line type when they come first.
    const char* const pieces[] = {".", "4c", "4c 4e", "", "8d  8f", "=1", "*", "!x"};
    // A fixed seed makes the sequence the same on each run, so the step number in a failure
    // message can be reached again.
    unsigned seed = 99;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        // The result lies in 0 to n - 1 and is taken from the upper bits, as the low bits of such
        // a generator repeat in short cycles. Unsigned overflow in the line above wraps and is
        // well defined.
        return (seed >> 16) % n;
    };
    auto join = [](const std::vector<std::string>& tokens) {
        std::string text;
        for (size_t i = 0; i < tokens.size(); i++) {
            text += (i ? "\t" : "") + tokens[i];
        }
        return text;
    };
    HumdrumLine line;
    Model model;
    for (int step = 0; step < 20000; step++) {
        unsigned op = next(9);
        int n = static_cast<int>(model.tokens.size());
        // The model starts without fields, so the first step must set a line. After that n stays
        // above zero, which the calls to next(n) below rely on.
        if (op == 0 || n == 0) {
            int fields = 1 + static_cast<int>(next(4));
            model.tokens.clear();
            for (int f = 0; f < fields; f++) {
                model.tokens.emplace_back(pieces[next(8)]);
            }
            // An empty last field of several would make the joined text end in a tab, and setLine
            // treats that as fatal. Later edits may still empty the last field.
            if (model.tokens.back().empty()) {
                model.tokens.back() = ".";
            }
            if (model.tokens.size() == 1 && model.tokens[0].empty()) {
                model.tokens[0] = "4c";
            }
            line.setLine(join(model.tokens).c_str());
            n = static_cast<int>(model.tokens.size());
            // A new text discards what was stored for the old fields, so references return to -1
            // and infos to empty.
            model.refLine.assign(static_cast<size_t>(n), -1);
            model.refField.assign(static_cast<size_t>(n), -1);
            model.infos.assign(static_cast<size_t>(n), "");
        } else if (op == 1) {
            int f = static_cast<int>(next(static_cast<unsigned>(n)));
            model.tokens[static_cast<size_t>(f)] = pieces[next(8)];
            line.setToken(f, model.tokens[static_cast<size_t>(f)].c_str());
        } else if (op == 2) {
            // Drawing from n + 1 values lets f equal n, which inserts behind the last field; with
            // two fields, f is 0, 1 or 2.
            int f = static_cast<int>(next(static_cast<unsigned>(n + 1)));
            std::string token = pieces[next(8)];
            model.tokens.insert(model.tokens.begin() + f, token);
            model.refLine.insert(model.refLine.begin() + f, -1);
            model.refField.insert(model.refField.begin() + f, -1);
            model.infos.insert(model.infos.begin() + f, "7");
            line.insertField(f, token.c_str(), 1, "7");
        } else if (op == 3) {
            int f = static_cast<int>(next(static_cast<unsigned>(n)));
            // Values run from -1 to 48, so a reference is also set back to "none" now and then.
            int value = static_cast<int>(next(50)) - 1;
            model.refLine[static_cast<size_t>(f)] = value;
            line.setNullRefLine(f, value);
        } else if (op == 4) {
            int f = static_cast<int>(next(static_cast<unsigned>(n)));
            std::string info = "(" + std::to_string(next(9) + 1) + ")a";
            model.infos[static_cast<size_t>(f)] = info;
            line.setSpineInfo(f, info.c_str());
        } else if (op == 5) {
            // A round trip through a copy leaves the model as it is: fields read and fields edited
            // must both survive it.
            HumdrumLine copy(line);
            line = copy;
        } else if (op == 6) {
            int f = static_cast<int>(next(static_cast<unsigned>(n)));
            std::string& token = model.tokens[static_cast<size_t>(f)];
            // The expected token is worked out with k = 1, so tokens with fewer than two pieces
            // should come through unchanged. The line type plays no part here, unlike in
            // getSubtokenCount.
            std::string replaced = replaceSubtokenForTest(token, 1, "2g");
            line.setSubtoken(f, 1, "2g", ' ');
            token = replaced;
        } else if (op == 7) {
            // Field indexes past a byte do not fit where read lines keep them.
            int f = static_cast<int>(next(static_cast<unsigned>(n)));
            // The values straddle the limit of a byte. Cut to eight bits, 300 would come back as
            // 44; cut to sixteen, 70000 would come back as 4464.
            const int values[] = {-1, 0, 3, 254, 255, 300, 70000};
            int value = values[next(7)];
            model.refField[static_cast<size_t>(f)] = value;
            line.setNullRefField(f, value);
        } else {
            // The text is compared only in this branch, so several edits can pile up before
            // getLine has to show them all.
            ASSERT_EQ(std::string(line.getLine()), join(model.tokens));
        }
        // Fields and their data are checked after each step, and the first mismatch ends the test,
        // so the reported step is the one that caused it.
        ASSERT_EQ(line.getFieldCount(), static_cast<int>(model.tokens.size())) << step;
        for (int f = 0; f < line.getFieldCount(); f++) {
            auto i = static_cast<size_t>(f);
            ASSERT_EQ(line.getToken(f), model.tokens[i]) << step;
            // The length is checked apart from the token, since an edit has to update both.
            ASSERT_EQ(line.getTokenLength(f), static_cast<int>(model.tokens[i].size()));
            ASSERT_EQ(line.getNullRefLine(f), model.refLine[i]) << step;
            ASSERT_EQ(line.getNullRefField(f), model.refField[i]) << step;
            ASSERT_EQ(line.getSpineInfo(f), model.infos[i]) << step;
        }
    }
}
