#ifndef TONARIA_ANALYSIS_SUBTOKENSCAN_H
#define TONARIA_ANALYSIS_SUBTOKENSCAN_H

#include <cstring>
#include <string>
#include <string_view>

#include "tonaria/humdrum/Subtokens.h"

namespace tonaria {

// Calls visit(piece, k) for the k-th piece of a token split at runs of
// spaces (leading and trailing spaces give no piece), the notes of a chord
// such as "4c 4e 4g". Pieces of any length are passed whole as
// NUL-terminated texts: a token that is a single piece is passed as it is,
// the others are copied into scratch, which the caller keeps between calls
// so that no note costs an allocation. The split is forEachPiece's.
template <typename Visit>
void forEachSubtoken(const char* token, std::string& scratch, Visit&& visit)
{
    if (std::strchr(token, ' ') == nullptr) {
        if (*token != '\0') {
            visit(token, 0);
        }
        return;
    }
    int k = 0;
    forEachPiece(token, ' ', [&](std::string_view piece) {
        scratch.assign(piece);
        visit(scratch.c_str(), k++);
        return true;
    });
}

}  // namespace tonaria

#endif
