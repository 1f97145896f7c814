#ifndef TONARIA_HUMDRUM_MARKINGS_H
#define TONARIA_HUMDRUM_MARKINGS_H

#include <string_view>

#include "tonaria/humdrum/HumdrumVocabulary.h"

// Which interpretation tokens are which marking. Every reader of a marking
// starts from these tests, so that "is this a tempo?" has one answer.
namespace tonaria {

// "*MM120", "*MM60.5": a metronome marking with a number ("*MM[Allegro]"
// names a tempo but gives none).
constexpr bool isTempoMarking(std::string_view token)
{
    return token.size() > 3 && token.substr(0, 3) == "*MM" && isDigit(token[3]);
}

// "*M3/4", "*M6/8": a meter signature ("*MM" is a tempo, "*met(c)" a
// mensuration sign).
constexpr bool isMeterMarking(std::string_view token)
{
    return token.size() > 2 && token.substr(0, 2) == "*M" && isDigit(token[2]);
}

// "*k[f#c#]": a key signature.
constexpr bool isKeySignature(std::string_view token) { return token.substr(0, 3) == "*k["; }

}  // namespace tonaria

#endif
