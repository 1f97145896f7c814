#ifndef TONARIA_HUMDRUM_HUMDRUMVOCABULARY_H
#define TONARIA_HUMDRUM_HUMDRUMVOCABULARY_H

#include <string_view>

// The words every part of the library speaks about Humdrum text: the
// readers, the analyses, the tool and the writers all use these, so that
// none of them spells a rule its own way.
namespace tonaria {

// Exclusive-interpretation number of "**kern": the table of interpretations
// gives it this number before any file is read.
constexpr int KERN_INTERPRETATION = 1;

// A null token (".") repeats what is in force in its spine.
constexpr bool isNullToken(std::string_view token) { return token == "."; }
constexpr bool isNullToken(const char* token) { return token[0] == '.' && token[1] == '\0'; }

// ASCII digits only: the locale's classes would let other bytes through.
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Beat positions and durations closer than this are the same: rhythm
// values are stored in single precision and tuplets do not add up exactly.
constexpr double BEAT_TOLERANCE = 0.005;

}  // namespace tonaria

#endif
