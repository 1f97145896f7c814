#include "tonaria/convert/ConversionTables.h"

#include <cstdio>

namespace tonaria {

namespace {

// ----- lifecycle record ---------------------------------------------------

struct LifecycleEvent {
    char sign;  // '+' built, '-' destroyed, '=' seen alive at shutdown
    const char* name;
};

constexpr int LIFECYCLE_CAPACITY = 64;

// Plain constant-initialised data: valid before any constructor runs and
// after every destructor has run.
constinit LifecycleEvent lifecycleEvents[LIFECYCLE_CAPACITY] = {};
constinit int lifecycleCount = 0;
constinit bool echoShutdown = false;

void record(char sign, const char* name)
{
    if (lifecycleCount < LIFECYCLE_CAPACITY) {
        lifecycleEvents[lifecycleCount++] = {sign, name};
    }
    if (sign != '+' && echoShutdown) {
        // stdio's stderr stays usable through static destruction.
        std::fputc(sign, stderr);
        std::fputs(name, stderr);
        std::fputc('\n', stderr);
    }
}

// ----- table contents -----------------------------------------------------

struct Entry {
    int number;
    const char* name;
};

constexpr Entry chordTypeEntries[] = {
    {101, "note"},     {103, "incmin"},   {102, "incmaj"},   {104, "dim"},
    {105, "min"},      {106, "maj"},      {107, "aug"},      {108, "minminx5"},
    {109, "domsevx5"}, {110, "fullydim"}, {111, "halfdim"},  {112, "minmin"},
    {113, "minmaj"},   {114, "domsev"},   {115, "majmaj"},   {116, "french"},
    {117, "german"},   {118, "italian"},  {201, "neopol"},   {202, "secdom"},
    {203, "secdomsev"}, {204, "secsev"},  {205, "secsevo"},  {206, "secsevc"},
};

constexpr Entry inversionEntries[] = {
    {0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}, {6, "6"},
};

// The rest comes first, then the 35 spelled classes in class order.
constexpr Entry pitchClassEntries[] = {
    {-9999, "R"},
    {0, "C--"}, {1, "C-"}, {2, "C"}, {3, "C#"}, {4, "C##"},
    {6, "D--"}, {7, "D-"}, {8, "D"}, {9, "D#"}, {10, "D##"},
    {12, "E--"}, {13, "E-"}, {14, "E"}, {15, "E#"}, {16, "E##"},
    {17, "F--"}, {18, "F-"}, {19, "F"}, {20, "F#"}, {21, "F##"},
    {23, "G--"}, {24, "G-"}, {25, "G"}, {26, "G#"}, {27, "G##"},
    {29, "A--"}, {30, "A-"}, {31, "A"}, {32, "A#"}, {33, "A##"},
    {35, "B--"}, {36, "B-"}, {37, "B"}, {38, "B#"}, {39, "B##"},
};

constexpr Entry pitchClassFEntries[] = {
    {-9999, "r"},
    {0, "Cff"}, {1, "Cf"}, {2, "C"}, {3, "C#"}, {4, "C##"},
    {6, "Dff"}, {7, "Df"}, {8, "D"}, {9, "D#"}, {10, "D##"},
    {12, "Eff"}, {13, "Ef"}, {14, "E"}, {15, "E#"}, {16, "E##"},
    {17, "Fff"}, {18, "Ff"}, {19, "F"}, {20, "F#"}, {21, "F##"},
    {23, "Gff"}, {24, "Gf"}, {25, "G"}, {26, "G#"}, {27, "G##"},
    {29, "Aff"}, {30, "Af"}, {31, "A"}, {32, "A#"}, {33, "A##"},
    {35, "Bff"}, {36, "Bf"}, {37, "B"}, {38, "B#"}, {39, "B##"},
};

// The rest, then the simple intervals, then those an octave (+40) and two
// octaves (+80) wider, each group in ascending order. Unisons have no
// compound forms: an octave and more is written with degree 8.
constexpr Entry intervalEntries[] = {
    {-9999, "R"},
    {-1, "dim1"}, {0, "per1"}, {1, "aug1"},
    {4, "dim2"}, {5, "min2"}, {6, "maj2"}, {7, "aug2"},
    {10, "dim3"}, {11, "min3"}, {12, "maj3"}, {13, "aug3"},
    {16, "dim4"}, {17, "per4"}, {18, "aug4"},
    {22, "dim5"}, {23, "per5"}, {24, "aug5"},
    {27, "dim6"}, {28, "min6"}, {29, "maj6"}, {30, "aug6"},
    {33, "dim7"}, {34, "min7"}, {35, "maj7"}, {36, "aug7"},
    {39, "dim8"}, {40, "per8"}, {41, "aug8"},
    {44, "dim2+8va"}, {45, "min2+8va"}, {46, "maj2+8va"}, {47, "aug2+8va"},
    {50, "dim3+8va"}, {51, "min3+8va"}, {52, "maj3+8va"}, {53, "aug3+8va"},
    {56, "dim4+8va"}, {57, "per4+8va"}, {58, "aug4+8va"},
    {62, "dim5+8va"}, {63, "per5+8va"}, {64, "aug5+8va"},
    {67, "dim6+8va"}, {68, "min6+8va"}, {69, "maj6+8va"}, {70, "aug6+8va"},
    {73, "dim7+8va"}, {74, "min7+8va"}, {75, "maj7+8va"}, {76, "aug7+8va"},
    {79, "dim8+8va"}, {80, "per8+8va"}, {81, "aug8+8va"},
    {84, "dim2+15ma"}, {85, "min2+15ma"}, {86, "maj2+15ma"}, {87, "aug2+15ma"},
    {90, "dim3+15ma"}, {91, "min3+15ma"}, {92, "maj3+15ma"}, {93, "aug3+15ma"},
    {96, "dim4+15ma"}, {97, "per4+15ma"}, {98, "aug4+15ma"},
    {102, "dim5+15ma"}, {103, "per5+15ma"}, {104, "aug5+15ma"},
    {107, "dim6+15ma"}, {108, "min6+15ma"}, {109, "maj6+15ma"}, {110, "aug6+15ma"},
    {113, "dim7+15ma"}, {114, "min7+15ma"}, {115, "maj7+15ma"}, {116, "aug7+15ma"},
    {119, "dim8+15ma"}, {120, "per8+15ma"}, {121, "aug8+15ma"},
};

// ----- the tables and their order -----------------------------------------

// Taking the interpretation table first makes it complete before any
// conversion table, so that it is destroyed after all of them.
struct InterpretationsFirst {
    ExInterpTable& table;

    InterpretationsFirst() : table(exclusiveInterpretations())
    {
        record('+', "exclusiveInterpretations");
    }
    ~InterpretationsFirst()
    {
        // Members go in reverse order, so every conversion table is gone
        // by now; a lookup shows the interpretation table is still whole.
        if (table.getNumber("**kern") == KERN_INTERPRETATION) {
            record('=', "exclusiveInterpretations");
        }
    }
};

class NameTable {
public:
    template <int N>
    NameTable(const char* tableName, const char* noneName, const Entry (&entries)[N])
        : name(tableName)
    {
        table.setNoneName(noneName, ENUM_BORROW);
        for (const Entry& e : entries) {
            table.add(e.number, e.name, ENUM_BORROW);
        }
        record('+', name);
    }
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;
    ~NameTable() { record('-', name); }

    EnumerationTable table;

private:
    const char* name;
};

// Members are built in declaration order and destroyed in reverse.
struct ConversionTableSet {
    InterpretationsFirst interpretations;
    NameTable chordTypes{"chordTypeNames", "X", chordTypeEntries};
    NameTable inversions{"inversionNames", "X", inversionEntries};
    NameTable pitchClasses{"pitchClassNames", "X", pitchClassEntries};
    NameTable pitchClassesF{"pitchClassNamesF", "X", pitchClassFEntries};
    NameTable intervals{"intervalNames", "Error", intervalEntries};
};

ConversionTableSet& tableSet()
{
    static ConversionTableSet set;
    return set;
}

// Build at start-up even in a program that never names a table; a global
// initialised earlier that needs them builds them itself through the
// accessors.
[[maybe_unused]] const bool builtAtStartUp = (tableSet(), true);

}  // namespace

void initializeConversionTables() { tableSet(); }

EnumerationTable& chordTypeNames() { return tableSet().chordTypes.table; }
EnumerationTable& inversionNames() { return tableSet().inversions.table; }
EnumerationTable& pitchClassNames() { return tableSet().pitchClasses.table; }
EnumerationTable& pitchClassNamesF() { return tableSet().pitchClassesF.table; }
EnumerationTable& intervalNames() { return tableSet().intervals.table; }

namespace detail {

void recordTableLifecycle(bool built, const char* name) { record(built ? '+' : '-', name); }

std::string tableLifecycleLog()
{
    std::string log;
    for (int i = 0; i < lifecycleCount; i++) {
        if (!log.empty()) {
            log += ' ';
        }
        log += lifecycleEvents[i].sign;
        log += lifecycleEvents[i].name;
    }
    return log;
}

void echoTableShutdown(bool on) { echoShutdown = on; }

}  // namespace detail

}  // namespace tonaria
