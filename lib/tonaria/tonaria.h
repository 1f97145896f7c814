#ifndef TONARIA_TONARIA_H
#define TONARIA_TONARIA_H

// Every public header of the library. Not listed: humdrum/LineArena.h,
// machinery in tonaria::detail that humdrum/HumdrumLine.h includes itself.
#include "tonaria/version.h"
#include "foundation/Array.h"
#include "foundation/DynArray.h"
#include "foundation/EnumerationDatum.h"
#include "foundation/EnumerationTable.h"
#include "foundation/ExInterpTable.h"
#include "foundation/Fatal.h"
#include "options/OptionName.h"
#include "options/OptionRecord.h"
#include "options/Options.h"
#include "humdrum/HumdrumFileBasic.h"
#include "humdrum/HumdrumLine.h"
#include "humdrum/HumdrumVocabulary.h"
#include "humdrum/LineTypes.h"
#include "humdrum/Markings.h"
#include "humdrum/SpineInfo.h"
#include "humdrum/Subtokens.h"
#include "convert/ChordQuality.h"
#include "convert/ChordTypes.h"
#include "convert/ConversionTables.h"
#include "convert/MusicConvert.h"
#include "convert/PitchClass.h"
#include "analysis/HumdrumScore.h"
#include "analysis/PitchOptions.h"

#endif
