/*
 * Gives initializeConversionTables() an empty body, so a call returns at once.
 */
#include "convert/ConversionTables.h"

namespace tonaria {

void initializeConversionTables() {}

}  // namespace tonaria
