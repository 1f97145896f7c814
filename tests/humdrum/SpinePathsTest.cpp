/*
 * Checks how a tab-separated line of spine path indicators is cut into steps, and how many spines
 * are left after it. The helper flattens the callbacks of forEachSpinePath into one string, which
 * the table compares for both ways of treating *x. The spine count and the two error messages are
 * checked through calls of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FatalTesting.h"
#include "tonaria/humdrum/HumdrumLine.h"
#include "tonaria/humdrum/SpinePaths.h"

using namespace tonaria;

namespace {

// The walk written out as "path@field+width" words, so that a case reads
// as the line it comes from.
std::string stepsOf(const char* text, Exchanges exchanges)
{
    // Indexed by the numeric value of step.path, so the order must follow that enumeration. A
    // reordered value would print the wrong word, and one past the seventh would read outside the
    // array.
    static const char* const names[] = {"keep", "split", "join", "exchange",
                                        "end",  "add",   "begin"};
    HumdrumLine line(text);
    std::string out;
    forEachSpinePath(line, exchanges, [&](const SpinePathStep& step) {
        if (!out.empty()) {
            out += ' ';
        }
        out += names[static_cast<int>(step.path)];
        out += '@' + std::to_string(step.field) + '+' + std::to_string(step.width);
    });
    return out;
}

}  // namespace

TEST(SpinePaths, StepsOfALine)
{
    struct Case {
        const char* line;
        const char* paired;
        const char* alone;
        int spinesAfter;
    };
    // The spine count is given once a row because pairing does not change it. In "*x *x *+" the
    // exchanged fields stay two and the *+ turns one into two, which makes 4 either way.
    const Case cases[] = {
        {"*\t*^\t*-", "keep@0+1 split@1+1 end@2+1", "keep@0+1 split@1+1 end@2+1", 3},
        {"*v\t*v\t*v\t*", "join@0+3 keep@3+1", "join@0+3 keep@3+1", 2},
        {"*x\t*x\t*+", "exchange@0+2 add@2+1", "exchange@0+1 exchange@1+1 add@2+1", 4},
        // The partner of an exchange is the next field, whatever it holds;
        // field by field the join after it is a run of its own.
        {"*x\t*v\t*v", "exchange@0+2 join@2+1", "exchange@0+1 join@1+2", 2},
        {"*\t*x", "keep@0+1 exchange@1+1", "keep@0+1 exchange@1+1", 2},
        {"**kern\t*MM120\t*vv", "begin@0+1 keep@1+1 keep@2+1", "begin@0+1 keep@1+1 keep@2+1", 3},
        {"*-\t*-", "end@0+1 end@1+1", "end@0+1 end@1+1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(stepsOf(c.line, Exchanges::Paired), c.paired);
        EXPECT_EQ(stepsOf(c.line, Exchanges::Alone), c.alone);
        EXPECT_EQ(spineCountAfter(HumdrumLine(c.line)), c.spinesAfter);
    }
}

TEST(SpinePaths, SingleJoinAndUnpairedExchangeAreErrors)
{
    // The *v has no other *v beside it, so there is nothing to join. The 7 given to the line comes
    // back in the message.
    EXPECT_FATAL(spineCountAfter(HumdrumLine("*\t*v\t*^", 7)), Stream::Output,
                 "Error: single *v pathindicator on line: 7\n*\t*v\t*^");
    // The walk itself reports a lone *x as an exchange of width 1, as the table above shows. The
    // error comes from this separate call, which takes the line number.
    EXPECT_FATAL(unpairedExchange(3), Stream::Output,
                 "Error on line 3: *x path indicator without a partner in the next field");
}

TEST(SpinePaths, EndsEverySpine)
{
    EXPECT_TRUE(endsEverySpine(HumdrumLine("*-\t*-")));
    EXPECT_FALSE(endsEverySpine(HumdrumLine("*-\t*")));
}
