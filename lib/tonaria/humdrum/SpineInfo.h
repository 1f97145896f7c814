#ifndef TONARIA_HUMDRUM_SPINEINFO_H
#define TONARIA_HUMDRUM_SPINEINFO_H

#include <string_view>

namespace tonaria {

// Readings of a spine-info string such as "((1)a)b 2".

// The first decimal integer; 0 when there is no digit.
int primaryTrackOf(std::string_view info);

// The primary track n, plus (letter - 'a') / 1000 when the character two
// past the first digit is a letter: the side of the innermost split of a
// single-digit track ("(1)b" gives 1.001, "(12)a" gives 12).
double trackValueOf(std::string_view info);

}  // namespace tonaria

#endif
