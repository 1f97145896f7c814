#ifndef TONARIA_HUMDRUM_MARKINGS_H
#define TONARIA_HUMDRUM_MARKINGS_H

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

// "*M3/4", "*M6/8": a meter signature ("*MM" is a tempo, "*met(c)" a
// mensuration sign).
constexpr bool isMeterMarking(std::string_view token)
{
    return token.size() > 2 && token.substr(0, 2) == "*M" && isDigit(token[2]);
}

// How much of a meter marking must be a meter: all of "*M3/4" up to the
// denominator (Strict), or a numerator and the first '/' after it, with
// anything between ("*M3x/4" is 3/4: Loose).
enum class MeterText { Strict, Loose };

// The numerator and denominator of a meter marking. A token without '/',
// without digits after it or with a zero denominator is no meter, so that
// nothing divides by it. Both numbers are read as strtoll reads them
// (leading blanks and a sign allowed after the '/'; saturated when too
// long); what follows the denominator does not count.
bool readMeterMarking(const char* token, MeterText text, long long& top, long long& bottom);

// "*k[f#c#]": a key signature.
constexpr bool isKeySignature(std::string_view token) { return token.substr(0, 3) == "*k["; }

}  // namespace tonaria

#endif
