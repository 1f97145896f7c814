// The lines of a file keep their fields in storage that the file owns.
// These check that lines taken out of a file (copied, moved, swapped) keep
// their own text after the file is gone, that files copy and move whole,
// and that short and long lines split alike.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HumdrumTestUtil.h"
#include "tonaria/humdrum/HumdrumFileBasic.h"

using namespace tonaria;
using namespace humdrum_test;

namespace {

const char* const kScore =
    "**kern\t**kern\n"
    "4c\t4e\n"
    ".\t8f\n"
    "=1\t=1\n"
    "*-\t*-\n";

void expectNullLine(const HumdrumLine& line)
{
    EXPECT_STREQ(line.getLine(), ".\t8f");
    EXPECT_EQ(line.getNullRefLine(0), 1);
    EXPECT_EQ(line.getNullRefField(0), 0);
    EXPECT_EQ(line.getNullRefLine(1), -1);
    EXPECT_STREQ(line.getSpineInfo(1), "2");
    EXPECT_EQ(line.getExInterpNum(0), 1);
}

}  // namespace

TEST(LineStorage, LinesTakenOutOfAFileOutliveIt)
{
    auto file = std::make_unique<HumdrumFileBasic>(fromText(kScore));
    HumdrumLine copied((*file)[2]);
    HumdrumLine moved(std::move((*file)[2]));
    HumdrumLine assigned;
    assigned = std::move((*file)[1]);
    std::vector<HumdrumLine> many;
    for (int i = 0; i < 100; i++) {
        many.push_back((*file)[3]);  // the vector moves them as it grows
    }
    // A line of the file swapped with one of its own keeps working too.
    HumdrumLine standalone("2d\t.");
    std::swap((*file)[0], standalone);
    EXPECT_STREQ((*file)[0].getLine(), "2d\t.");
    EXPECT_STREQ(standalone.getLine(), "**kern\t**kern");

    file.reset();
    expectNullLine(copied);
    expectNullLine(moved);
    EXPECT_STREQ(assigned.getLine(), "4c\t4e");
    EXPECT_STREQ(assigned.getToken(1), "4e");
    EXPECT_STREQ(standalone.getToken(1), "**kern");
    for (const HumdrumLine& line : many) {
        EXPECT_STREQ(line.getLine(), "=1\t=1");
    }
    // Edits after the file is gone touch only the line.
    moved.setToken(1, "16g");
    moved.setNullRefLine(0, 7);
    EXPECT_STREQ(moved.getLine(), ".\t16g");
    EXPECT_EQ(moved.getNullRefLine(0), 7);
    EXPECT_STREQ(copied.getToken(1), "8f");
}

TEST(LineStorage, FilesCopyMoveAndClearWhole)
{
    HumdrumFileBasic original = fromText(kScore);
    auto copy = std::make_unique<HumdrumFileBasic>(original);
    HumdrumFileBasic moved(std::move(original));
    // The moved-from file hands out none of the storage that went with the
    // move: what is appended to it leaves the moved lines alone.
    for (int i = 0; i < 1000; i++) {
        original.appendLine("16g\t16a\t16b");
    }
    expectNullLine(moved[2]);
    EXPECT_STREQ(moved.getLine(1), "4c\t4e");

    HumdrumFileBasic assigned;
    assigned = moved;
    moved.clear();
    moved.appendLine("!! after clear");
    EXPECT_EQ(moved.getNumLines(), 1);
    EXPECT_STREQ(moved.getLine(0), "!! after clear");

    expectNullLine((*copy)[2]);
    expectNullLine(assigned[2]);
    HumdrumFileBasic target = fromText("**kern\n*-\n");
    target = std::move(*copy);
    copy.reset();
    EXPECT_EQ(target.getNumLines(), 5);
    expectNullLine(target[2]);
}

TEST(LineStorage, AppendingAFilesOwnLinesAsItGrows)
{
    HumdrumFileBasic file = fromText(kScore);
    // Enough lines for the storage to take several new chunks, each copied
    // from a line of the same file.
    const std::string wide = "4c" + std::string(3000, 'x') + "\t.";
    file.appendLine(wide.c_str());
    for (int i = 0; i < 20000; i++) {
        file.appendLine(file[i % 6 == 5 ? 5 : 2]);
    }
    EXPECT_EQ(file.getNumLines(), 20006);
    EXPECT_STREQ(file.getLine(5), wide.c_str());
    EXPECT_STREQ(file.getLine(20005), ".\t8f");
    expectNullLine(file[20004]);
    EXPECT_STREQ(file[20003].getToken(0), wide.substr(0, wide.size() - 2).c_str());
}

TEST(LineStorage, ShortAndLongLinesSplitAlike)
{
    // Line lengths around the point where splitting changes method, with
    // null tokens first, inside and last, and an empty field.
    // The text is the filler and ten more characters: 511, 512 and 513.
    for (size_t length : {5u, 501u, 502u, 503u, 2000u}) {
        std::string filler(length, 'a');
        std::string text = ".\t" + filler + "\t.\t\t4c\t.";
        SCOPED_TRACE(text.size());
        std::string score = "**kern\t**kern\t**kern\t**kern\t**kern\t**kern\n"
                            "1c\t1d\t1e\t1f\t1g\t1a\n" +
                            text + "\n*-\t*-\t*-\t*-\t*-\t*-\n";
        HumdrumFileBasic file = fromText(score);
        const HumdrumLine& line = file[2];
        ASSERT_EQ(line.getFieldCount(), 6);
        EXPECT_EQ(line.getTokenView(1), filler);
        EXPECT_STREQ(line.getToken(3), "");
        EXPECT_EQ(line.getTokenLength(3), 0);
        EXPECT_STREQ(line.getToken(5), ".");
        EXPECT_EQ(line.getLine(), text);
        const int refFields[] = {0, -1, 2, -1, -1, 5};
        for (int f = 0; f < 6; f++) {
            EXPECT_EQ(line.getNullRefLine(f), refFields[f] < 0 ? -1 : 1) << f;
            EXPECT_EQ(line.getNullRefField(f), refFields[f]) << f;
        }
    }
}

TEST(LineStorage, NullReferencesPastTwoHundredFiftyFourFields)
{
    // Field numbers from 255 on do not fit the compact references.
    const int fields = 300;
    std::string header;
    std::string notes;
    std::string nulls;
    std::string ends;
    for (int f = 0; f < fields; f++) {
        const char* tab = f > 0 ? "\t" : "";
        header += std::string(tab) + "**kern";
        notes += std::string(tab) + "4c";
        nulls += std::string(tab) + (f % 2 == 0 ? "." : "8d");
        ends += std::string(tab) + "*-";
    }
    HumdrumFileBasic file = fromText(header + "\n" + notes + "\n" + nulls + "\n" + nulls + "\n" +
                                     ends + "\n");
    for (int line : {2, 3}) {
        for (int f : {0, 1, 254, 256, 298, 299}) {
            SCOPED_TRACE(testing::Message() << line << " " << f);
            bool null = f % 2 == 0;
            EXPECT_EQ(file[line].getNullRefLine(f), null ? 1 : -1);
            EXPECT_EQ(file[line].getNullRefField(f), null ? f : -1);
            EXPECT_STREQ(file.getNullRefToken(line, f), null ? "4c" : "");
        }
    }
}
