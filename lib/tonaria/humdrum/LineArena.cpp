#include "tonaria/humdrum/LineArena.h"

namespace tonaria::detail {

std::uint32_t* LineArena::refill(std::size_t words)
{
    // A block too large for a chunk of the current size gets a chunk of its
    // own; the current chunk stays current for the lines after it.
    if (words > chunkWords_ / 4) {
        chunks_.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(words));
        return chunks_.back().get();
    }
    chunks_.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(chunkWords_));
    std::uint32_t* block = chunks_.back().get();
    next_ = block + words;
    left_ = chunkWords_ - words;
    // Chunks grow with the file, so small files stay small and large ones
    // need few chunks.
    if (chunkWords_ < kMaxChunkWords) {
        chunkWords_ *= 2;
    }
    return block;
}

}  // namespace tonaria::detail
