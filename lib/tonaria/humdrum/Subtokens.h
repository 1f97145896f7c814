#ifndef TONARIA_HUMDRUM_SUBTOKENS_H
#define TONARIA_HUMDRUM_SUBTOKENS_H

#include <cstddef>
#include <string>
#include <string_view>

namespace tonaria {

// Splitting a field into subtokens (the notes of a chord "4c 4e 4g"): runs
// of the separator count as one, and leading or trailing separators give no
// piece. These work on views, so pieces of any length cost no allocation.

// Calls visit(piece) for every piece in order; stops when visit returns
// false. A NUL separator splits nothing: the whole non-empty field is one
// piece. Every other reader of pieces is built on this one.
template <typename Visit>
void forEachPiece(std::string_view field, char separator, Visit&& visit)
{
    if (separator == '\0') {
        if (!field.empty()) {
            visit(field);
        }
        return;
    }
    // A plain loop rather than find(): pieces are a few characters long, and
    // this runs for every note of a score.
    const char* p = field.data();
    const char* end = p + field.size();
    while (true) {
        while (p < end && *p == separator) {
            p++;
        }
        if (p == end) {
            return;
        }
        const char* start = p;
        while (p < end && *p != separator) {
            p++;
        }
        if (!visit(std::string_view(start, static_cast<std::size_t>(p - start)))) {
            return;
        }
    }
}

// Number of separator characters in the field.
int countSeparators(std::string_view field, char separator);

// The k-th piece (0-based); false, and an empty piece, when there is none.
// A NUL separator splits nothing: the whole non-empty field is one piece.
bool findSubtoken(std::string_view field, int k, char separator, std::string_view& piece);

// The field with its pieces joined by single separators and piece k
// replaced by text (no replacement when there is no piece k).
std::string replaceSubtoken(std::string_view field, int k, std::string_view text, char separator);

}  // namespace tonaria

#endif
