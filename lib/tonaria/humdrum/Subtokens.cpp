/*
 * Counts separators and finds or replaces pieces of a field; findSubtoken and replaceSubtoken both
 * walk it with forEachPiece, so they agree on piece numbers.
 */
#include "tonaria/humdrum/Subtokens.h"

#include <algorithm>

namespace tonaria {

int countSeparators(std::string_view field, char separator)
{
    return static_cast<int>(std::count(field.begin(), field.end(), separator));
}

bool findSubtoken(std::string_view field, int k, char separator, std::string_view& piece)
{
    // Cleared first so that a failed search leaves no earlier result. A found piece is a view into
    // field's text and must not outlive it.
    piece = std::string_view();
    if (k < 0) {
        return false;
    }
    int seen = 0;
    bool found = false;
    forEachPiece(field, separator, [&](std::string_view p) {
        if (seen++ == k) {
            piece = p;
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

std::string replaceSubtoken(std::string_view field, int k, std::string_view text, char separator)
{
    std::string result;
    result.reserve(field.size() + text.size() + 1);
    int index = 0;
    forEachPiece(field, separator, [&](std::string_view p) {
        // Writing one separator before each later piece shrinks runs: "4c  4e" with k = 1 and text
        // "4g" gives "4c 4g".
        if (index > 0) {
            result.push_back(separator);
        }
        if (index == k) {
            result.append(text);
        } else {
            result.append(p);
        }
        index++;
        return true;
    });
    return result;
}

}  // namespace tonaria
