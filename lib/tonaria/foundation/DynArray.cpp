#include "tonaria/foundation/Array.h"
#include "tonaria/foundation/DynArray.h"

namespace tonaria {

// The numeric instantiations every subsystem uses; compiling them here
// checks the whole template once.
template class DynArray<int>;
template class DynArray<double>;
template class Array<int>;
template class Array<double>;

}  // namespace tonaria
