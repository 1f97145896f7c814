// libFuzzer target over the whole road from score to output, its first
// byte choosing -e, --dynamics and the format; see ListingEntry.h.

#include <cstddef>
#include <cstdint>

#include "ListingEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::runFuzzInput(data, size);
    return 0;
}
