#include "tonaria/foundation/ExInterpTable.h"

#include <mutex>

namespace tonaria {

namespace {
// Shared by every table and never reset, so that an interpretation keeps
// its number across all the files a process reads. Its own lock, not a
// table's: copies of the table (tests make them) draw from it as well.
std::mutex counterLock;
int nextInterpretationNumber = 1000;

int nextNumber()
{
    std::lock_guard<std::mutex> held(counterLock);
    return nextInterpretationNumber++;
}
}  // namespace

ExInterpTable::ExInterpTable()
{
    add(0, "**unknown", ENUM_BORROW);
    add(KERN_INTERPRETATION, "**kern", ENUM_BORROW);
    add(999, "**qual", ENUM_BORROW);
}

int ExInterpTable::registerName(const char* name)
{
    auto held = hold();
    int number = nextNumber();
    addLocked(number, name, ENUM_COPY);
    return number;
}

int ExInterpTable::numberOrRegister(const char* name, bool alsoUnknown)
{
    auto held = hold();
    int number = getNumberLocked(name);
    if (number == ENUM_NONE || (alsoUnknown && number == 0)) {
        addLocked(nextNumber(), name, ENUM_COPY);
        number = getNumberLocked(name);
    }
    return number;
}

ExInterpTable& exclusiveInterpretations()
{
    static ExInterpTable table;
    return table;
}

}  // namespace tonaria
