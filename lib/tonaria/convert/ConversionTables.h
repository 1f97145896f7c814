#ifndef TONARIA_CONVERT_CONVERSIONTABLES_H
#define TONARIA_CONVERT_CONVERSIONTABLES_H

#include <string>

#include "tonaria/foundation/EnumerationTable.h"
#include "tonaria/foundation/ExInterpTable.h"

namespace tonaria {

// Builds the process-wide name tables in their fixed order, once; later
// calls do nothing. Global objects that must outlive the tables (and be
// destroyed before them) call this first in their own initialisation.
//
// The order is exclusiveInterpretations, chordTypeNames, inversionNames,
// pitchClassNames, pitchClassNamesF, intervalNames; they are destroyed in
// the reverse order at process end. The library also builds them during its
// own static initialisation, so they exist once main starts whether or not
// anything asked for them. Every accessor below builds all of them first.
void initializeConversionTables();

// Chord type numbers 101..118 and 201..206 and their names ("maj", "domsev");
// the name of ENUM_NONE is "X".
EnumerationTable& chordTypeNames();
// Inversions 0..6 named "0".."6"; ENUM_NONE is "X".
EnumerationTable& inversionNames();
// base-40 classes named with "-" for flats ("C#", "E-", "B--"); the rest
// (-9999) is "R" and ENUM_NONE is "X".
EnumerationTable& pitchClassNames();
// The same classes with "f" for flats ("Ef", "Bff"); the rest is "r".
EnumerationTable& pitchClassNamesF();
// base-40 intervals from "dim1" (-1) to "aug8+15ma" (121); the rest is "R"
// and ENUM_NONE is "Error".
EnumerationTable& intervalNames();

// Machinery for checking the order of start-up and shutdown (the tests use
// it); not part of the library's interface.
namespace detail {

// A record of when the tables were built and destroyed, kept in storage
// that needs no construction so that it is usable during the whole of
// start-up and shutdown. Events read "+name" (built) and "-name"
// (destroyed); "=exclusiveInterpretations" is noted after the last
// conversion table is gone, when the interpretation table is seen to be
// still alive. Capacity is fixed; later events are dropped.
//
// Globals that depend on the tables may record themselves in the same log
// (name must have static storage, such as a literal).
void recordTableLifecycle(bool built, const char* name);
// The events so far, separated by single spaces.
std::string tableLifecycleLog();
// When on, every shutdown event is also written to standard error as it
// happens, one a line (the log itself cannot be read after main returns).
void echoTableShutdown(bool on);

}  // namespace detail

}  // namespace tonaria

#endif
