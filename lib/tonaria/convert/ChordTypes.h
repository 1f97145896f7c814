#ifndef TONARIA_CONVERT_CHORDTYPES_H
#define TONARIA_CONVERT_CHORDTYPES_H

namespace tonaria {

// Chord type numbers, as named by the chordTypeNames table. The 1xx types
// are sonorities that can be recognised from pitches (the augmented sixths
// excepted); the 2xx types are functional labels that share a sonority
// with one of them.
enum : int {
    CHORD_NOTE = 101,
    CHORD_INCMAJ = 102,
    CHORD_INCMIN = 103,
    CHORD_DIM = 104,
    CHORD_MIN = 105,
    CHORD_MAJ = 106,
    CHORD_AUG = 107,
    CHORD_MINMINX5 = 108,
    CHORD_DOMSEVX5 = 109,
    CHORD_FULLYDIM = 110,
    CHORD_HALFDIM = 111,
    CHORD_MINMIN = 112,
    CHORD_MINMAJ = 113,
    CHORD_DOMSEV = 114,
    CHORD_MAJMAJ = 115,
    CHORD_FRENCH = 116,
    CHORD_GERMAN = 117,
    CHORD_ITALIAN = 118,
    CHORD_NEOPOL = 201,
    CHORD_SECDOM = 202,
    CHORD_SECDOMSEV = 203,
    CHORD_SECSEV = 204,
    CHORD_SECSEVO = 205,
    CHORD_SECSEVC = 206,
};

// The identification of a set without pitches: type CHORD_EMPTY, with
// inversion and root CHORD_EMPTY_FIELD (all three print as the empty text).
enum : int {
    CHORD_EMPTY = 100,
    CHORD_EMPTY_FIELD = 32766,
};

// Modes understood by MusicConvert::scaleFromKey (two numbers each for
// major and natural minor, as two numbering schemes are in use).
enum : int {
    MODE_MAJOR = 101,
    MODE_MINOR = 102,
    MODE_HARMONIC_MINOR = 103,
    MODE_IONIAN = 201,
    MODE_AEOLIAN = 206,
};

}  // namespace tonaria

#endif
