/*
 * Rounds a block's start up to a 2 MB boundary and asks Linux for huge pages from there on, doing
 * nothing where that advice is not available.
 */
#include "tonaria/foundation/LargePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tonaria {

void adviseLargePages([[maybe_unused]] void* base, [[maybe_unused]] std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t large = std::uintptr_t(1) << 21;
    std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(base) + large - 1) & ~(large - 1);
    std::uintptr_t end = reinterpret_cast<std::uintptr_t>(base) + bytes;
    // The first test keeps the unsigned difference from wrapping.
    if (end > begin && end - begin >= 2 * large) {
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
}

}  // namespace tonaria
