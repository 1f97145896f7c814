/*
 * Classifies spine manipulators and works out how many spines a line leads to. spinePathOf names a
 * token's path and joinRunAt measures a run of joins; the walk in the header uses both to produce
 * the steps that spineCountAfter adds up.
 */
#include "tonaria/humdrum/SpinePaths.h"

#include "tonaria/foundation/Fatal.h"

namespace tonaria {

SpinePath spinePathOf(std::string_view token)
{
    if (isExclusiveInterpretation(token)) {
        return SpinePath::Begin;
    }
    // A manipulator is exactly two characters, so a longer token that merely starts like one is
    // Keep.
    if (token.size() != 2 || token[0] != '*') {
        return SpinePath::Keep;
    }
    switch (token[1]) {
    case '^':
        return SpinePath::Split;
    case 'v':
        return SpinePath::Join;
    case 'x':
        return SpinePath::Exchange;
    case '-':
        return SpinePath::End;
    case '+':
        return SpinePath::Add;
    default:
        return SpinePath::Keep;
    }
}

int joinRunAt(const HumdrumLine& line, int field)
{
    int end = field;
    while (end < line.getFieldCount() && line.getTokenView(end) == "*v") {
        end++;
    }
    return end - field;
}

bool endsEverySpine(const HumdrumLine& line)
{
    return line.getType() == LINE_INTERPRETATION && line.allFieldsEqual("*-");
}

int spineCountAfter(const HumdrumLine& line)
{
    int count = 0;
    // With exchanges paired, "*x *x" would be one step and add 1; read alone, the two fields add
    // 2.
    forEachSpinePath(line, Exchanges::Alone, [&](const SpinePathStep& step) {
        switch (step.path) {
        case SpinePath::Split:
        case SpinePath::Add:
            count += 2;
            break;
        case SpinePath::End:
            break;
        case SpinePath::Join:
            if (step.width == 1) {
                fatal(Stream::Output, "Error: single *v pathindicator on line: ",
                      line.getLineNumber(), "\n", line.getLine());
            }
            // The whole run adds one spine: "*^ *v *v *-" gives 2 + 1 + 0 = 3.
            count++;
            break;
        default:
            count++;
            break;
        }
    });
    return count;
}

void unpairedExchange(int lineNumber)
{
    fatal(Stream::Output, "Error on line ", lineNumber,
          ": *x path indicator without a partner in the next field");
}

}  // namespace tonaria
