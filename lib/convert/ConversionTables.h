#ifndef TONARIA_CONVERT_CONVERSIONTABLES_H
#define TONARIA_CONVERT_CONVERSIONTABLES_H

namespace tonaria {

// Builds the process-wide name tables in their fixed order, once; later
// calls do nothing. Global objects that must outlive the tables (and be
// destroyed before them) call this first in their own initialisation.
void initializeConversionTables();

}  // namespace tonaria

#endif
