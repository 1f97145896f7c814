#ifndef TONARIA_FOUNDATION_ARRAY_H
#define TONARIA_FOUNDATION_ARRAY_H

#include "tonaria/foundation/DynArray.h"

namespace tonaria {

// A DynArray with value assignment and range zeroing; starts with four
// elements.
template <typename T>
class Array : public DynArray<T> {
public:
    Array() : DynArray<T>(4) {}
    explicit Array(int n) : DynArray<T>(n) {}
    Array(const Array& other) = default;
    ~Array() = default;

    Array& operator=(const Array& other)
    {
        DynArray<T>::operator=(other);
        return *this;
    }

    // Elements min..max (both included) become 0; -1 stands for the first
    // or the last element.
    void zero(int min, int max)
    {
        if (this->size == 0) {
            return;
        }
        if (max == -1) {
            max = this->size - 1;
        }
        if (min == -1) {
            min = 0;
        }
        if (min < 0 || max < 0 || min > max || max >= this->size) {
            fatal(Stream::Error, "Error in zero function: min = ", min, " max = ", max,
                  " size = ", this->size);
        }
        for (int i = min; i <= max; i++) {
            this->storage[i] = 0;
        }
    }
};

}  // namespace tonaria

#endif
