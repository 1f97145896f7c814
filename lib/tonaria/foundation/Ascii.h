#ifndef TONARIA_FOUNDATION_ASCII_H
#define TONARIA_FOUNDATION_ASCII_H

namespace tonaria {

// ASCII digits only: the locale's classes would let other bytes through.
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace tonaria

#endif
