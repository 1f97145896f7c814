#ifndef TONARIA_TOOL_COMMANDLINE_H
#define TONARIA_TOOL_COMMANDLINE_H

#include <string>
#include <string_view>

#include "tonaria/options/Options.h"
#include "tonaria/performance/Performance.h"

namespace kernevents {

// The tool's options, scanned once by checkOptions.
extern tonaria::Options globalOptions;
// 0 under "--nobarlines", else 1.
extern int showBarlines;
// 1 under "--class": note numbers become pitch classes.
extern int pitchClassOutput;
// Quarter notes per minute until the score gives a tempo.
extern double defaultTempo;
// Under "--expand" or "--expand-list": list the performance.
extern bool expandRepeats;
// Under "--expand-list NAME": that list only (never the repeat signs).
extern bool expansionListNamed;
extern std::string expansionListName;
// 1 under "--dynamics": note velocities from the score's **dynam spines.
extern int dynamicsVelocities;
// Under "--perform": the performance rules, with -e and --dynamics.
extern bool performAsMusician;

enum class OutputFormat { Listing, Csv, Tsv, Json, Midi, MusicXml, Mxl };
// Under "--output": the output file; "-" for standard output.
extern std::string outputName;
// Under "--format", or from the output name's extension.
extern OutputFormat outputFormat;

// The format named by "--format" (empty: none given, so from the output
// name: .mid/.midi, .csv, .tsv, .json, .musicxml/.xml, .mxl, else the
// listing); an unknown name is fatal. "musicxml" to a name ending in .mxl
// is the compressed container.
OutputFormat chooseFormat(std::string_view name, std::string_view output);

// Declares the tool's options, scans the arguments, answers the
// informational options (these end the process with status 0) and sets
// the settings above.
void checkOptions(tonaria::Options& options, int argc, char** argv);
void usage(const char* command);
// The performance the options ask for.
tonaria::PerformanceRequest requestFromOptions();
void example();

}  // namespace kernevents

#endif
