#ifndef TONARIA_CONVERT_PITCHCLASS_H
#define TONARIA_CONVERT_PITCHCLASS_H

namespace tonaria {

// The base-40 class (0..39) of any number, negative ones counted upward, so
// that a tone list or a transposition below C still names a real class.
inline int base40ClassOf(long long value)
{
    int c = static_cast<int>(value % 40);
    return c < 0 ? c + 40 : c;
}

}  // namespace tonaria

#endif
