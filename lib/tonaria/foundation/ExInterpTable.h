#ifndef TONARIA_FOUNDATION_EXINTERPTABLE_H
#define TONARIA_FOUNDATION_EXINTERPTABLE_H

#include "tonaria/foundation/EnumerationTable.h"

namespace tonaria {

// Number of "**kern": the table gives it this number before any file is
// read.
constexpr int KERN_INTERPRETATION = 1;

// Exclusive interpretations ("**kern", ...) and their numbers. New names
// are numbered from a counter shared by the whole process, from 1000 on.
class ExInterpTable : public EnumerationTable {
public:
    // "**unknown" 0, "**kern" 1, "**qual" 999.
    ExInterpTable();

    // Adds a copy of the name with the next counter value and returns it.
    int registerName(const char* name);

    // The name's number, registering the name first when the table does
    // not have it (or, with alsoUnknown, has it only as "**unknown", 0),
    // in one step, so that threads meeting a new name at once agree on
    // its number.
    int numberOrRegister(const char* name, bool alsoUnknown = false);
};

// The process-wide table, built at its first use (so before any static
// object that needs it).
ExInterpTable& exclusiveInterpretations();

}  // namespace tonaria

#endif
