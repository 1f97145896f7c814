/*
 * Turns the text of a chord token into one NoteMarks per piece, in order. readChordMarks splits
 * the token and hands each piece to readNoteMarks, which scans it once, character by character.
 * applyChordRule then runs over the finished list, since whether a mark stands alone is known only
 * once the whole chord is read.
 */
#include "tonaria/humdrum/NoteMarks.h"

#include "tonaria/humdrum/HumdrumVocabulary.h"
#include "tonaria/humdrum/Subtokens.h"

namespace tonaria {

NoteMarks readNoteMarks(std::string_view subtoken)
{
    NoteMarks marks;
    bool staccato = false;
    bool staccatissimo = false;
    bool tenuto = false;
    bool letterSeen = false;
    for (std::size_t i = 0; i < subtoken.size(); i++) {
        const char c = subtoken[i];
        const bool doubled = i + 1 < subtoken.size() && subtoken[i + 1] == c;
        switch (c) {
        case '\'':
            staccato = true;
            break;
        case '`':
            staccatissimo = true;
            break;
        case '~':
            tenuto = true;
            break;
        case '^':
            // In "^^" the first sign sees its twin and gives Heavy; the second has none after it,
            // so the test for Heavy keeps it from falling back to Accent. Two signs apart, as in
            // "^c^", stay Accent.
            marks.accent = doubled || marks.accent == Accent::Heavy ? Accent::Heavy : Accent::Accent;
            break;
        case ':':
            marks.arpeggio = doubled || marks.arpeggio == Arpeggio::Staff ? Arpeggio::Staff : Arpeggio::Chord;
            break;
        case ';':
            marks.fermata = true;
            break;
        case 'q':
        case 'Q':
        case 'P':
            marks.grace = true;
            break;
        case '_':
        case ']':
            marks.tieContinues = true;
            break;
        default:
            break;
        }
        if (!letterSeen) {
            // Setting bit 0x20 folds capitals to lower case. The first note letter settles the
            // matter, so in "8reee" the r makes a rest and the later e's do not undo it.
            const char lower = static_cast<char>(c | 0x20);
            letterSeen = (lower >= 'a' && lower <= 'g') || lower == 'r';
            marks.rest = lower == 'r';
        }
    }
    marks.articulation = staccatissimo ? Articulation::Staccatissimo
                         : staccato    ? Articulation::Staccato
                         : tenuto      ? Articulation::Tenuto
                                       : Articulation::None;
    return marks;
}

namespace {

// The chord rule for one kind of mark.
template <typename Value>
void spreadLoneMark(std::span<NoteMarks> pieces, Value NoteMarks::*mark)
{
    const NoteMarks* carrier = nullptr;
    for (const NoteMarks& piece : pieces) {
        if (piece.tieContinues || piece.*mark == Value::None) {
            continue;
        }
        if (carrier != nullptr) {
            return;
        }
        carrier = &piece;
    }
    if (carrier == nullptr) {
        return;
    }
    const Value value = carrier->*mark;
    // Apart from the carrier, the pieces written here all hold None, so no mark of their own is
    // lost.
    for (NoteMarks& piece : pieces) {
        if (!piece.tieContinues) {
            piece.*mark = value;
        }
    }
}

}  // namespace

void applyChordRule(std::span<NoteMarks> pieces)
{
    spreadLoneMark(pieces, &NoteMarks::articulation);
    spreadLoneMark(pieces, &NoteMarks::accent);
}

void readChordMarks(std::string_view token, std::vector<NoteMarks>& pieces)
{
    pieces.clear();
    if (isNullToken(token)) {
        return;
    }
    forEachPiece(token, ' ', [&](std::string_view piece) {
        pieces.push_back(readNoteMarks(piece));
        return true;
    });
    applyChordRule(pieces);
}

}  // namespace tonaria
