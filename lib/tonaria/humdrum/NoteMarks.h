#ifndef TONARIA_HUMDRUM_NOTEMARKS_H
#define TONARIA_HUMDRUM_NOTEMARKS_H

#include <span>
#include <string_view>
#include <vector>

// What the signs of a **kern note ask of its performance: how long it
// sounds, how hard it is struck, whether it is held or rolled. Read from
// the text of one note or rest of a chord ("8c#'", "4.e-;", "8reee"); a 'y'
// after a sign hides it on the page only, so a hidden sign is performed
// all the same.
namespace tonaria {

// How much of its length a note sounds. "'" with "~" (portato) is a
// staccato, "'" with "`" a staccatissimo.
enum class Articulation {
    None,
    Tenuto,        // "~": its full length, as unmarked
    Staccato,      // "'"
    Staccatissimo  // "`"
};

enum class Accent {
    None,
    Accent,  // "^"
    Heavy    // "^^"
};

enum class Arpeggio {
    None,
    Chord,  // ":": the chord of this token
    Staff   // "::": the chords of every staff of the instrument on the line
};

struct NoteMarks {
    Articulation articulation = Articulation::None;
    Accent accent = Accent::None;
    Arpeggio arpeggio = Arpeggio::None;
    bool fermata = false;       // ";"
    bool grace = false;         // "q", "Q" or "P": takes no time
    bool tieContinues = false;  // "_" or "]": sounds as part of an earlier note
    bool rest = false;          // its first note letter is 'r'
};

// The marks of one note or rest of a **kern token.
NoteMarks readNoteMarks(std::string_view subtoken);

// Whether a note or rest holds its line with a fermata: a grace note takes
// no time, so it holds nothing; a tie's continuation holds until the tied
// note ends.
constexpr bool holdsFermata(const NoteMarks& marks) { return marks.fermata && !marks.grace; }

// The chord rule, on the marks of a chord token's pieces in order. An
// articulation written on exactly one piece, a note or a positioned rest
// ("8bbb 8reee 8rbb`"), is the whole chord's: every piece without one of
// its own takes it. Written on several pieces, it is theirs alone. Length
// (tenuto, staccato, staccatissimo) and accent (light or heavy) are ruled
// apart: "4f' 4c 4A^" is a staccato, accented chord. A tie's continuation
// strikes no note, so its marks change nothing: it neither gives its
// articulation or accent to the chord nor takes the chord's (its own stay
// as read, for the caller to pass over). Fermatas and rolls are not spread.
void applyChordRule(std::span<NoteMarks> pieces);

// The marks of every piece of a **kern token, split as its chord notes are
// (runs of spaces), the chord rule applied. A null token has none.
void readChordMarks(std::string_view token, std::vector<NoteMarks>& pieces);

}  // namespace tonaria

#endif
