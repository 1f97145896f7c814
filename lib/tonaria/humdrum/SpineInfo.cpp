/*
 * Reads a track number out of spine-info text by finding the first digit and parsing the run of
 * digits from there; trackValueOf adds a small fraction for a split letter.
 */
#include "tonaria/humdrum/SpineInfo.h"

#include <climits>

#include "tonaria/foundation/Ascii.h"

namespace tonaria {

namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Position of the first digit, or npos.
size_t firstDigit(std::string_view info)
{
    for (size_t p = 0; p < info.size(); p++) {
        if (isDigit(info[p])) {
            return p;
        }
    }
    return std::string_view::npos;
}

// The decimal integer at p, kept at INT_MAX when it is longer than an int.
int integerAt(std::string_view info, size_t p)
{
    long long n = 0;
    while (p < info.size() && isDigit(info[p])) {
        n = n * 10 + (info[p] - '0');
        // Tested after each digit, so n cannot overflow however many digits follow.
        if (n > INT_MAX) {
            return INT_MAX;
        }
        p++;
    }
    return static_cast<int>(n);
}

}  // namespace

int primaryTrackOf(std::string_view info)
{
    size_t p = firstDigit(info);
    return p == std::string_view::npos ? 0 : integerAt(info, p);
}

double trackValueOf(std::string_view info)
{
    size_t p = firstDigit(info);
    if (p == std::string_view::npos) {
        return 0.0;
    }
    double value = integerAt(info, p);
    // In "((1)a)b 2" the digit is at 2 and the 'a' at 4, which gives 1.0. Even 'z' adds just
    // 0.025, so the fraction never reaches the next track number.
    if (p + 2 < info.size() && isLetter(info[p + 2])) {
        char letter = info[p + 2];
        if (letter >= 'A' && letter <= 'Z') {
            letter = static_cast<char>(letter - 'A' + 'a');
        }
        value += (letter - 'a') / 1000.0;
    }
    return value;
}

}  // namespace tonaria
