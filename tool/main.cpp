#include <csignal>

#include "CommandLine.h"
#include "EventExtraction.h"
#include "EventRecord.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/foundation/DynArray.h"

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

    // Declared after the list, so destroyed before it; the events point
    // into its lines until they are printed.
    tonaria::HumdrumScore score(kernevents::globalOptions.getArg(1));
    // Quarter notes as the unit in every meter: tempos are quarter notes per
    // minute and notes end after their length in quarter notes.
    score.analyzeRhythm("4", 0);
    kernevents::extractEvents(score, events);
    kernevents::printEvents(events);
    return 0;
}
