#ifndef TONARIA_HUMDRUM_LINEARENA_H
#define TONARIA_HUMDRUM_LINEARENA_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tonaria::detail {

// Storage for the field blocks of a file's lines: large chunks handed out
// front to back and released all at once with the file. A score of
// millions of lines then costs a few hundred allocations instead of one
// per line, and freeing it costs as few.
class LineArena {
public:
    LineArena() = default;
    LineArena(const LineArena&) = delete;
    LineArena& operator=(const LineArena&) = delete;
    // Moving keeps every chunk where it is, so blocks handed out stay
    // valid; the source is left empty.
    LineArena(LineArena&& other) noexcept
        : chunks_(std::move(other.chunks_)),
          next_(other.next_),
          left_(other.left_),
          chunkWords_(other.chunkWords_)
    {
        other.release();
    }
    LineArena& operator=(LineArena&& other) noexcept
    {
        if (this != &other) {
            chunks_ = std::move(other.chunks_);
            next_ = other.next_;
            left_ = other.left_;
            chunkWords_ = other.chunkWords_;
            other.release();
        }
        return *this;
    }

    // Room for words 32-bit words, uninitialised, valid until release().
    std::uint32_t* allocate(std::size_t words)
    {
        if (words > left_) {
            return refill(words);
        }
        std::uint32_t* block = next_;
        next_ += words;
        left_ -= words;
        return block;
    }

    void release()
    {
        chunks_.clear();
        next_ = nullptr;
        left_ = 0;
        chunkWords_ = kFirstChunkWords;
    }

private:
    static constexpr std::size_t kFirstChunkWords = std::size_t(1) << 12;
    static constexpr std::size_t kMaxChunkWords = std::size_t(1) << 20;

    std::uint32_t* refill(std::size_t words);

    std::vector<std::unique_ptr<std::uint32_t[]>> chunks_;
    std::uint32_t* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t chunkWords_ = kFirstChunkWords;
};

}  // namespace tonaria::detail

#endif
