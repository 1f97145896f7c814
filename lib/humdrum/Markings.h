#ifndef TONARIA_HUMDRUM_MARKINGS_H
#define TONARIA_HUMDRUM_MARKINGS_H

#include <optional>
#include <string_view>

#include "humdrum/HumdrumVocabulary.h"

// Which interpretation tokens are which marking. Every reader of a marking
// starts from these tests, so that "is this a tempo?" has one answer.
namespace tonaria {

// "*MM120", "*MM60.5": a metronome marking with a number ("*MM[Allegro]"
// names a tempo but gives none).
constexpr bool isTempoMarking(std::string_view token)
{
    return token.size() > 3 && token.substr(0, 3) == "*MM" && isDigit(token[3]);
}

// The number of a tempo marking: "*MM120" gives 120, "*MM60.5" 60.5. It is
// read as a decimal number (digits, a fraction, an exponent), whatever the
// locale, up to the first character that continues none of these: "*MM96a"
// is 96 and "*MM0x10" is 0, as no score writes its tempo in hexadecimal. A
// number beyond the range of a double gives infinity, one below the
// smallest gives 0. Nothing when isTempoMarking says the token is none.
std::optional<double> readTempoMarking(std::string_view token);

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
