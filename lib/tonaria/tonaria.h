#ifndef TONARIA_TONARIA_H
#define TONARIA_TONARIA_H

// Every public header of the library. Not listed: humdrum/LineArena.h,
// machinery in tonaria::detail that humdrum/HumdrumLine.h includes itself.
#include "tonaria/version.h"
#include "tonaria/foundation/Array.h"
#include "tonaria/foundation/Ascii.h"
#include "tonaria/foundation/DynArray.h"
#include "tonaria/foundation/EnumerationDatum.h"
#include "tonaria/foundation/EnumerationTable.h"
#include "tonaria/foundation/ExInterpTable.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/options/OptionName.h"
#include "tonaria/options/OptionRecord.h"
#include "tonaria/options/Options.h"
#include "tonaria/humdrum/Expansion.h"
#include "tonaria/humdrum/HumdrumFileBasic.h"
#include "tonaria/humdrum/HumdrumLine.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"
#include "tonaria/humdrum/LineSplitter.h"
#include "tonaria/humdrum/LineTypes.h"
#include "tonaria/humdrum/Markings.h"
#include "tonaria/humdrum/SpineInfo.h"
#include "tonaria/humdrum/SpinePaths.h"
#include "tonaria/humdrum/Subtokens.h"
#include "tonaria/convert/ChordQuality.h"
#include "tonaria/convert/ChordTypes.h"
#include "tonaria/convert/ConversionTables.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/convert/PitchClass.h"
#include "tonaria/analysis/Dynamics.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/analysis/PitchOptions.h"
#include "tonaria/midi/MidiFile.h"
#include "tonaria/midi/MidiValues.h"
#include "tonaria/musicxml/MusicXml.h"

#endif
