#include <csignal>
#include <memory>

#include "CommandLine.h"
#include "EventExtraction.h"
#include "EventRecord.h"
#include "analysis/HumdrumScore.h"
#include "foundation/DynArray.h"

namespace {

// Storage for an object that is built once and never destroyed: the
// process ends right after the listing, and its exit returns the memory at
// once, where freeing a large score line by line takes a tenth of the run.
// The object stays reachable from here, so leak checkers see no leak.
template <typename T>
union Unreleased {
    Unreleased() {}
    ~Unreleased() {}
    T object;
};

Unreleased<tonaria::HumdrumScore> scoreStorage;

}  // namespace

int main(int argc, char** argv)
{
    // A reader that goes away (a closed pipe) is then a write error with a
    // message, not a silent death by signal.
    std::signal(SIGPIPE, SIG_IGN);

    kernevents::checkOptions(kernevents::globalOptions, argc, argv);

    // Room for 100000 events up front, and as much again whenever it is full.
    tonaria::DynArray<kernevents::EventRecord> events;
    events.setGrowth(100000);
    events.setSize(100000);
    events.setSize(0);
    events.allowGrowth(true);

    // The events point into the score's lines, which outlive them.
    tonaria::HumdrumScore& score =
        *std::construct_at(&scoreStorage.object, kernevents::globalOptions.getArg(1));
    // Quarter notes as the unit in every meter: tempos are quarter notes per
    // minute and notes end after their length in quarter notes.
    score.analyzeRhythm("4", 0);
    kernevents::extractEvents(score, events);
    kernevents::printEvents(events);
    return 0;
}
