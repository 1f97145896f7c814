#ifndef TONARIA_PERFORMANCE_LARGEPAGES_H
#define TONARIA_PERFORMANCE_LARGEPAGES_H

// The large-page advice lives in the foundation now, where the analysis
// uses it too; this name stays for the code that includes it from here.
#include "tonaria/foundation/LargePages.h"

#endif
