#include "humdrum/Markings.h"

#include <cstdlib>
#include <cstring>

namespace tonaria {

bool readMeterMarking(const char* token, MeterText text, long long& top, long long& bottom)
{
    if (!isMeterMarking(token)) {
        return false;
    }
    char* numeratorEnd = nullptr;
    top = std::strtoll(token + 2, &numeratorEnd, 10);
    const char* slash = text == MeterText::Strict ? (*numeratorEnd == '/' ? numeratorEnd : nullptr)
                                                   : std::strchr(numeratorEnd, '/');
    if (slash == nullptr) {
        return false;
    }
    char* denominatorEnd = nullptr;
    bottom = std::strtoll(slash + 1, &denominatorEnd, 10);
    return denominatorEnd != slash + 1 && bottom != 0;
}

}  // namespace tonaria
