#include "tonaria/foundation/ExInterpTable.h"

namespace tonaria {

namespace {
// Shared by every table and never reset, so that an interpretation keeps
// its number across all the files a process reads.
int nextInterpretationNumber = 1000;
}  // namespace

ExInterpTable::ExInterpTable()
{
    add(0, "**unknown", ENUM_BORROW);
    add(KERN_INTERPRETATION, "**kern", ENUM_BORROW);
    add(999, "**qual", ENUM_BORROW);
}

int ExInterpTable::registerName(const char* name)
{
    int number = nextInterpretationNumber++;
    add(number, name, ENUM_COPY);
    return number;
}

ExInterpTable& exclusiveInterpretations()
{
    static ExInterpTable table;
    return table;
}

}  // namespace tonaria
