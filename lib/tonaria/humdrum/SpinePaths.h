#ifndef TONARIA_HUMDRUM_SPINEPATHS_H
#define TONARIA_HUMDRUM_SPINEPATHS_H

#include <string_view>

#include "tonaria/humdrum/HumdrumLine.h"

// What the spine manipulators of an interpretation line ("*^", "*v", "*x",
// "*+", "*-" and a new "**name") do to the list of active spines. The walk
// is written once here; each reader of spines (spine infos, null-token
// links, the spine count a line leads to, the rhythm analysis's per-spine
// state) says what a step does to its own list.
namespace tonaria {

enum class SpinePath {
    Keep,      // any other token: the spine goes on as it is
    Split,     // "*^": the spine becomes two
    Join,      // a run of "*v": the spines become one
    Exchange,  // "*x": the spine and the one after it change places
    End,       // "*-": the spine ends
    Add,       // "*+": the spine goes on and a new one starts after it
    Begin,     // "**name": a spine begins (after "*+", or a new set)
};

SpinePath spinePathOf(std::string_view token);

// One step of the walk: the path of field `field`, which takes `width`
// fields (a run of joins; an exchange and its partner, or the exchange
// alone when it is the last field).
struct SpinePathStep {
    SpinePath path;
    int field;
    int width;
};

// How "*x" is read. The walk proper pairs it with the field after it; the
// spine count a line leads to is taken field by field before that, so
// there an exchange is one field and its partner is read on its own.
enum class Exchanges { Paired, Alone };

// The number of "*v" fields from `field` on.
int joinRunAt(const HumdrumLine& line, int field);

// Calls visit(step) for each step of the line, left to right.
template <typename Visit>
void forEachSpinePath(const HumdrumLine& line, Exchanges exchanges, Visit&& visit)
{
    const int count = line.getFieldCount();
    int field = 0;
    while (field < count) {
        SpinePathStep step{spinePathOf(line.getTokenView(field)), field, 1};
        if (step.path == SpinePath::Join) {
            step.width = joinRunAt(line, field);
        } else if (step.path == SpinePath::Exchange && exchanges == Exchanges::Paired) {
            step.width = field + 1 < count ? 2 : 1;
        }
        visit(static_cast<const SpinePathStep&>(step));
        field += step.width;
    }
}

// An interpretation line that ends every spine ("*-" in every field): the
// set of spines is over, and a new one may begin.
bool endsEverySpine(const HumdrumLine& line);

// The spines a line leads to, or the error of a single "*v" (on the output
// stream, with the line's number and text).
int spineCountAfter(const HumdrumLine& line);

// The error of an exchange that is the last field of its line.
[[noreturn]] void unpairedExchange(int lineNumber);

}  // namespace tonaria

#endif
