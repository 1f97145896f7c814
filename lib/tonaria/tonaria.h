#ifndef TONARIA_TONARIA_H
#define TONARIA_TONARIA_H

// Every public header of the library.
#include "foundation/Array.h"
#include "foundation/DynArray.h"
#include "foundation/Fatal.h"

#endif
