#ifndef TONARIA_TOOL_COMMANDLINE_H
#define TONARIA_TOOL_COMMANDLINE_H

#include "tonaria/options/Options.h"

namespace kernevents {

// The tool's options, scanned once by checkOptions.
extern tonaria::Options globalOptions;
// 0 under "--nobarlines", else 1.
extern int showBarlines;
// 1 under "--class": note numbers become pitch classes.
extern int pitchClassOutput;
// Quarter notes per minute until the score gives a tempo.
extern double defaultTempo;

// Declares the tool's options, scans the arguments, answers the
// informational options (these end the process with status 0) and sets
// the settings above.
void checkOptions(tonaria::Options& options, int argc, char** argv);
void usage(const char* command);
void example();

}  // namespace kernevents

#endif
