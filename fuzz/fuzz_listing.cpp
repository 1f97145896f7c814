// libFuzzer target over the whole listing road; see ListingEntry.h.

#include <cstddef>
#include <cstdint>

#include "ListingEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::runListing(data, size);
    return 0;
}
