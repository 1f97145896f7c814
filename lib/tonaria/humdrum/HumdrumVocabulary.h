#ifndef TONARIA_HUMDRUM_HUMDRUMVOCABULARY_H
#define TONARIA_HUMDRUM_HUMDRUMVOCABULARY_H

#include <string_view>

#include "tonaria/foundation/Ascii.h"
#include "tonaria/foundation/ExInterpTable.h"

// The words every part of the library speaks about Humdrum text: the
// readers, the analyses, the tool and the writers all use these, so that
// none of them spells a rule its own way.
namespace tonaria {

// KERN_INTERPRETATION (foundation/ExInterpTable.h): the number of "**kern".
// isDigit (foundation/Ascii.h): ASCII digits, which the conversions below
// this floor read too.

// A null token (".") repeats what is in force in its spine.
constexpr bool isNullToken(std::string_view token) { return token == "."; }
constexpr bool isNullToken(const char* token) { return token[0] == '.' && token[1] == '\0'; }

// Whether a **kern chord piece ("4c", "[8dd#", "4r", "4c]") strikes a note:
// it names a pitch (a note letter before any rest letter) and neither
// continues nor ends a tie ('_', ']'), whose sound began with the tie.
constexpr bool startsNote(std::string_view piece)
{
    bool letter = false;
    for (char c : piece) {
        if (c == '_' || c == ']') {
            return false;
        }
        if (!letter) {
            const char lower = static_cast<char>(c | 0x20);
            if (lower == 'r') {
                return false;
            }
            letter = lower >= 'a' && lower <= 'g';
        }
    }
    return letter;
}

// "**kern", "**text": a token that begins a spine and names its kind.
constexpr bool isExclusiveInterpretation(std::string_view token)
{
    return token.size() >= 2 && token[0] == '*' && token[1] == '*';
}

// Beat positions and durations closer than this are the same: rhythm
// values are stored in single precision and tuplets do not add up exactly.
constexpr double BEAT_TOLERANCE = 0.005;

// The spines whose tokens take time: **kern (known by its number) and
// **koto (by its name).
enum class RhythmKind { None, Kern, Koto };
constexpr std::string_view KOTO_INTERPRETATION = "**koto";

// The kind of a spine from its interpretation number, and its name when
// the number is not that of **kern (the name is looked up only then).
template <typename NameOf>
RhythmKind rhythmKindOf(int exInterp, NameOf&& nameOf)
{
    if (exInterp == KERN_INTERPRETATION) {
        return RhythmKind::Kern;
    }
    return std::string_view(nameOf()) == KOTO_INTERPRETATION ? RhythmKind::Koto : RhythmKind::None;
}

}  // namespace tonaria

#endif
