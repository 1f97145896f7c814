#ifndef TONARIA_FOUNDATION_DYNARRAY_H
#define TONARIA_FOUNDATION_DYNARRAY_H

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "tonaria/foundation/Fatal.h"

namespace tonaria {

// A contiguous, bounds-checked array that owns its block and grows by a
// fixed step. Misuse is fatal: a message on standard error, status 1.
template <typename T>
class DynArray {
public:
    DynArray() = default;

    explicit DynArray(int n)
        : size(n), allocSize(n), storage(newBlock(n)), growStep(n)
    {
    }

    DynArray(const DynArray& other)
        : size(other.size),
          allocSize(other.size),
          storage(newBlock(other.size)),
          growthAllowed(other.growthAllowed),
          growStep(other.growStep)
    {
        for (int i = 0; i < size; i++) {
            storage[i] = other.storage[i];
        }
    }

    // Deep copy; the block is kept when it is large enough (as for Array).
    DynArray& operator=(const DynArray& other)
    {
        if (this == &other) {
            return *this;
        }
        if (allocSize < other.size) {
            storage = newBlock(other.size);
            allocSize = other.size;
            growthAllowed = other.growthAllowed;
            growStep = other.growStep;
        }
        size = other.size;
        for (int i = 0; i < size; i++) {
            storage[i] = other.storage[i];
        }
        return *this;
    }

    ~DynArray() = default;

    T& operator[](int i)
    {
        if (growthAllowed && i == size) {
            if (size == allocSize) {
                grow(growStep);
            }
            size++;
            return storage[i];
        }
        if (i < 0 || i >= size) {
            outOfRange(i);
        }
        return storage[i];
    }

    const T& operator[](int i) const
    {
        if (i < 0 || i >= size) {
            outOfRange(i);
        }
        return storage[i];
    }

    void append(const T& x)
    {
        if (size == allocSize) {
            // x may be one of our own elements, which growing moves away.
            T kept(x);
            grow(growStep);
            storage[size] = std::move(kept);
        } else {
            storage[size] = x;
        }
        size++;
    }

    void append(T&& x)
    {
        if (size == allocSize) {
            T kept(std::move(x));
            grow(growStep);
            storage[size] = std::move(kept);
        } else {
            storage[size] = std::move(x);
        }
        size++;
    }

    int getSize() const { return size; }
    int getAllocSize() const { return allocSize; }
    T* getBase() { return storage.get(); }
    const T* getBase() const { return storage.get(); }

    // Elements are neither cleared nor constructed again.
    void setSize(int n)
    {
        if (n < 0) {
            fatal(Stream::Error, "Error: cannot set array size to ", n);
        }
        if (n > allocSize) {
            grow(n - allocSize);
        }
        size = n;
    }

    void setAllocSize(int n)
    {
        if (n < size) {
            fatal(Stream::Error, "Error: cannot set allocated size smaller than actual size.");
        }
        rebuild(n);
    }

    void setGrowth(int n)
    {
        if (n > 0) {
            growStep = n;
        }
    }

    void allowGrowth(bool flag) { growthAllowed = flag; }

    // Iteration over the elements in use, for the standard algorithms.
    T* begin() { return storage.get(); }
    T* end() { return storage.get() + size; }
    const T* begin() const { return storage.get(); }
    const T* end() const { return storage.get() + size; }

protected:
    // Numbers and pointers come zeroed, as callers of numeric arrays rely
    // on. A plain record with no constructor of its own is left as
    // allocated: its default construction does nothing, and the pages of
    // a large block reserved ahead (the event list) then cost no resident
    // memory until they are written.
    static std::unique_ptr<T[]> newBlock(int slots)
    {
        if (slots <= 0) {
            return nullptr;
        }
        if constexpr (std::is_class_v<T> && std::is_trivially_default_constructible_v<T>) {
            return std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(slots));
        } else {
            return std::make_unique<T[]>(static_cast<std::size_t>(slots));
        }
    }

    void grow(int amount)
    {
        int added = amount > 0 ? amount : growStep;
        if (added <= 0) {
            // An array made with DynArray(0) has no step yet; it still has
            // to make room for the element being added.
            added = 8;
        }
        long long wanted = static_cast<long long>(allocSize) + added;
        if (wanted > 0x7fffffffLL) {
            fatal(Stream::Error, "Error: Maximum size allowed for array exceeded.");
        }
        rebuild(static_cast<int>(wanted));
    }

    void rebuild(int slots)
    {
        std::unique_ptr<T[]> block = newBlock(slots);
        for (int i = 0; i < size; i++) {
            block[i] = std::move(storage[i]);
        }
        storage = std::move(block);
        allocSize = slots;
    }

    [[noreturn]] void outOfRange(int i) const
    {
        fatal(Stream::Error, "Error: accessing invalid array location ", i, " Maximum is ", size - 1);
    }

    int size = 0;
    int allocSize = 0;
    std::unique_ptr<T[]> storage;
    bool growthAllowed = false;
    int growStep = 8;
};

}  // namespace tonaria

#endif
