#ifndef TONARIA_PERFORMANCE_LARGEPAGES_H
#define TONARIA_PERFORMANCE_LARGEPAGES_H

#include <cstddef>

namespace tonaria {

// Advises large pages for the whole 2 MB pages inside a fresh block that
// is written through soon after it is made: on large scores faulting in
// its pages one by one costs a noticeable part of the run. Advice only:
// the block works the same whatever the answer.
void adviseLargePages(void* base, std::size_t bytes);

}  // namespace tonaria

#endif
