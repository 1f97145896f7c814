#ifndef TONARIA_FOUNDATION_LARGEPAGES_H
#define TONARIA_FOUNDATION_LARGEPAGES_H

#include <cstddef>
#include <vector>

namespace tonaria {

// Advises large pages for the whole 2 MB pages inside a fresh block that
// is written through soon after it is made: on large scores faulting in
// its pages one by one costs a noticeable part of the run. Advice only:
// the block works the same whatever the answer.
void adviseLargePages(void* base, std::size_t bytes);

// Sizes a fresh vector to count values (made as resize makes them), with
// its block advised first, before any of its pages is touched: the per-line
// tables of a large score.
template <typename T>
void resizeOnLargePages(std::vector<T>& values, std::size_t count)
{
    values.reserve(count);
    adviseLargePages(values.data(), values.capacity() * sizeof(T));
    values.resize(count);
}

}  // namespace tonaria

#endif
