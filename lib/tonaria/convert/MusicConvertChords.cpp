/*
 * Converts between base-40 pitches, chord qualities (type, inversion, root) and their text form.
 * In one direction, pitches are reduced to classes, matched by their intervals to find type and
 * root, and the bass's place in the tone list becomes the inversion. In the other, a type and root
 * are expanded through one interval table, from which tone lists, inversions and basses are read.
 * The recognising switches repeat intervals from that table, so the two must be changed together.
 * No state is kept between calls.
 */
#include <string>
#include <string_view>

#include "tonaria/convert/ChordQuality.h"
#include "tonaria/convert/ChordTypes.h"
#include "tonaria/convert/ConversionTables.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/convert/PitchClass.h"
#include "tonaria/foundation/EnumerationDatum.h"
#include "tonaria/foundation/Fatal.h"

namespace tonaria {

namespace {

// Intervals of the chord tones above the root, in tone-list order.
struct ChordShape {
    int type;
    // Only the first count intervals are tones; the remaining entries are zero filler and would
    // read as extra roots.
    int count;
    int intervals[4];
};

// Intervals are base-40 steps, so spelling matters: 30 (augmented sixth) and 34 (minor seventh)
// sound alike, yet they alone separate CHORD_GERMAN from CHORD_DOMSEV. Rows may share intervals,
// as CHORD_MAJ and CHORD_NEOPOL do, because lookup goes by type.
constexpr ChordShape chordShapes[] = {
    {CHORD_NOTE, 1, {0}},
    {CHORD_INCMIN, 2, {0, 11}},
    {CHORD_INCMAJ, 2, {0, 12}},
    {CHORD_DIM, 3, {0, 11, 22}},
    {CHORD_MIN, 3, {0, 11, 23}},
    {CHORD_MAJ, 3, {0, 12, 23}},
    {CHORD_AUG, 3, {0, 12, 24}},
    {CHORD_MINMINX5, 3, {0, 11, 34}},
    {CHORD_DOMSEVX5, 3, {0, 12, 34}},
    {CHORD_FULLYDIM, 4, {0, 11, 22, 33}},
    {CHORD_HALFDIM, 4, {0, 11, 22, 34}},
    {CHORD_MINMIN, 4, {0, 11, 23, 34}},
    {CHORD_MINMAJ, 4, {0, 11, 23, 35}},
    {CHORD_DOMSEV, 4, {0, 12, 23, 34}},
    {CHORD_MAJMAJ, 4, {0, 12, 23, 35}},
    {CHORD_FRENCH, 4, {0, 12, 18, 30}},
    {CHORD_GERMAN, 4, {0, 12, 23, 30}},
    {CHORD_ITALIAN, 3, {0, 12, 30}},
    {CHORD_NEOPOL, 3, {0, 12, 23}},
    {CHORD_SECDOM, 3, {0, 12, 23}},
    {CHORD_SECDOMSEV, 4, {0, 12, 23, 34}},
    {CHORD_SECSEV, 3, {0, 11, 22}},
    {CHORD_SECSEVO, 4, {0, 11, 22, 33}},
    {CHORD_SECSEVC, 4, {0, 11, 22, 34}},
};

// Class of a base-40 number. Values below zero (never real pitches) wrap
// upwards so that a class is always a valid index 0..39.

const ChordShape* findShape(int type)
{
    for (const ChordShape& shape : chordShapes) {
        if (shape.type == type) {
            return &shape;
        }
    }
    return nullptr;
}

// The tone classes of a chord, root first, into out[0..3]; returns their
// count. An unknown type is reported and leaves the root alone, so that
// callers can still name a bass.
int fillTones(int type, int root, int out[4])
{
    const ChordShape* shape = findShape(type);
    if (shape == nullptr) {
        warn(Stream::Error, "Error: unknown type of chord quality: ", type);
        // Only out[0] is written here, so callers must read no further than the returned count.
        out[0] = base40ClassOf(static_cast<long long>(root) + 40);
        return 1;
    }
    for (int i = 0; i < shape->count; i++) {
        // The sum is widened before adding, so a large root cannot overflow an int. CHORD_MIN on
        // root 31 gives 31, 42 and 54, which wrap to 31, 2 and 14.
        out[i] = base40ClassOf(static_cast<long long>(shape->intervals[i]) + root + 40);
    }
    return shape->count;
}

// Recognises a stack of ascending classes whose first element is the
// candidate root.
int typeOfStack(const int* c, int n)
{
    if (n <= 0 || n > 4) {
        return ENUM_NONE;
    }
    if (n == 1) {
        return CHORD_NOTE;
    }
    int i1 = c[1] - c[0];
    if (n == 2) {
        switch (i1) {
        case 11: return CHORD_INCMIN;
        case 12: return CHORD_INCMAJ;
        default: return ENUM_NONE;
        }
    }
    // Measured from the root, not from the previous tone, to match the table's intervals. Types
    // that share a pattern with a plain chord, such as CHORD_SECDOM, come back as the plain one.
    int i2 = c[2] - c[0];
    if (n == 3) {
        if (i1 == 11) {
            switch (i2) {
            case 22: return CHORD_DIM;
            case 23: return CHORD_MIN;
            case 34: return CHORD_MINMINX5;
            default: return ENUM_NONE;
            }
        }
        if (i1 == 12) {
            switch (i2) {
            case 23: return CHORD_MAJ;
            case 24: return CHORD_AUG;
            case 34: return CHORD_DOMSEVX5;
            default: return ENUM_NONE;
            }
        }
        return ENUM_NONE;
    }
    int i3 = c[3] - c[0];
    if (i1 == 11 && i2 == 22) {
        switch (i3) {
        case 33: return CHORD_FULLYDIM;
        case 34: return CHORD_HALFDIM;
        default: return ENUM_NONE;
        }
    }
    if (i1 == 11 && i2 == 23) {
        switch (i3) {
        case 34: return CHORD_MINMIN;
        case 35: return CHORD_MINMAJ;
        default: return ENUM_NONE;
        }
    }
    if (i1 == 12 && i2 == 23) {
        switch (i3) {
        case 34: return CHORD_DOMSEV;
        case 35: return CHORD_MAJMAJ;
        default: return ENUM_NONE;
        }
    }
    return ENUM_NONE;
}

}  // namespace

// Pitches 134, 145 and 162 give the classes 2, 14 and 25: CHORD_MAJ on root 2. The lowest value,
// 134, has class 14, the second tone, so the inversion is 1.
ChordQuality MusicConvert::qualityFromPitches(const DynArray<int>& pitches)
{
    // Only the lowest sounding value and the set of classes matter, so a
    // presence table of the 40 classes replaces sorting and de-duplication.
    bool present[40] = {};
    bool any = false;
    int lowest = 0;
    for (int value : pitches) {
        if (value <= -9999) {
            continue;
        }
        // The test of any lets the first accepted value replace the initial 0, which would
        // otherwise pass for the lowest pitch.
        if (!any || value < lowest) {
            lowest = value;
        }
        any = true;
        present[base40ClassOf(value)] = true;
    }
    if (!any) {
        return ChordQuality(CHORD_EMPTY, CHORD_EMPTY_FIELD, CHORD_EMPTY_FIELD);
    }
    int bass = base40ClassOf(lowest);

    // Room for all 40 classes plus the copy of each that the rotation appends.
    int stack[80];
    int n = 0;
    for (int c = 0; c < 40; c++) {
        if (present[c]) {
            stack[n++] = c;
        }
    }
    // Try every tone as the root: rotate the lowest class to the top an
    // octave up, which keeps the stack ascending.
    int first = 0;
    // Classes 8, 25, 37 fail as they stand (17, 29); after one rotation 25, 37, 48 give 12 and 23,
    // so CHORD_MAJ on root 25. The first match wins.
    for (int tries = 0; tries < n; tries++) {
        int type = typeOfStack(stack + first, n);
        if (type != ENUM_NONE) {
            int root = stack[first];
            // The bass is one of the matched classes, so inversionOfTone finds it as long as the
            // table and typeOfStack agree; a mismatch could end in its fatal call.
            return ChordQuality(type, inversionOfTone(type, bass, root), base40ClassOf(root));
        }
        stack[first + n] = stack[first] + 40;
        first++;
    }
    return ChordQuality(ENUM_NONE, ENUM_NONE, ENUM_NONE);
}

void MusicConvert::chordTones(DynArray<int>& out, const ChordQuality& quality)
{
    int tones[4];
    int count = fillTones(quality.getType(), quality.getRoot(), tones);
    out.setSize(0);
    for (int i = 0; i < count; i++) {
        out.append(tones[i]);
    }
}

// Tries no rotation: the list must already ascend from its root, with tones past the octave
// written as 40 or more.
int MusicConvert::chordTypeFromStack(const DynArray<int>& classes)
{
    return typeOfStack(classes.getBase(), classes.getSize());
}

// The result is an index into the tone list, not a chord degree: in CHORD_DOMSEVX5, which lacks
// the fifth, the seventh is 2. For CHORD_NOTE the tone is not compared with the root.
int MusicConvert::inversionOfTone(int type, int tone, int root)
{
    if (type == CHORD_NOTE) {
        return -1;
    }
    int tones[4];
    int count = fillTones(type, root, tones);
    int toneClass = base40ClassOf(tone);
    for (int i = 0; i < count; i++) {
        if (tones[i] == toneClass) {
            return i;
        }
    }
    fatal(Stream::Error, "Error: Note: ", pitchClassNames().getName(toneClass),
          " is not in chord ", chordTypeNames().getName(type), " with root ",
          pitchClassNames().getName(base40ClassOf(root)));
}

// The inversion indexes the tone list, so it must be below the chord's tone count. CHORD_MAJ on
// root 2 with inversion 1 gives 14.
int MusicConvert::bassOfQuality(const ChordQuality& quality)
{
    DynArray<int> tones;
    chordTones(tones, quality);
    const DynArray<int>& list = tones;
    // A single note has no inversion (-1): its bass is the root.
    int position = quality.getInversion() < 0 ? 0 : quality.getInversion();
    return base40ClassOf(list[position]);
}

// Fields may come in any order, since each is identified by the first name table that knows it. A
// repeated kind overwrites the earlier one, a missing kind keeps the ChordQuality default, and
// text after the third field is ignored.
ChordQuality MusicConvert::qualityFromText(const char* text)
{
    ChordQuality quality;
    std::string_view rest(text);
    std::string field;
    int taken = 0;
    while (taken < 3 && !rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view piece = rest.substr(0, colon);
        // Without the npos case, colon + 1 would wrap to 0 and the last field would be read again.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (piece.empty()) {
            continue;  // a run of colons separates like one
        }
        taken++;
        // The name tables take a C string, and a piece cut from the middle of the text has no
        // terminator of its own.
        field.assign(piece);
        const char* name = field.c_str();
        if (chordTypeNames().hasName(name)) {
            quality.setType(chordTypeNames().getNumber(name));
        } else if (inversionNames().hasName(name)) {
            quality.setInversion(inversionNames().getNumber(name));
        } else if (pitchClassNames().hasName(name)) {
            quality.setRoot(pitchClassNames().getNumber(name));
        } else {
            fatal(Stream::Error, "Error: unknown chord value: ", field);
        }
    }
    return quality;
}

// The whole text is parsed, so an unknown name in another field is fatal here too.
int MusicConvert::typeFromText(const char* text)
{
    return qualityFromText(text).getType();
}

int MusicConvert::inversionFromText(const char* text)
{
    return qualityFromText(text).getInversion();
}

int MusicConvert::rootFromText(const char* text)
{
    return qualityFromText(text).getRoot();
}

}  // namespace tonaria
