#ifndef TONARIA_BENCH_CORPUSTOKENS_H
#define TONARIA_BENCH_CORPUSTOKENS_H

#include <string>
#include <vector>

namespace bench {

// The note tokens (chord notes one by one, no null tokens) of the **kern
// spines of every .krn file under `folder`. Spines are followed through
// splits, joins, exchanges, additions and ends; a file whose data lines stop
// matching the followed spines is used only up to that point. Empty when the
// folder does not exist.
std::vector<std::string> kernNoteTokens(const std::string& folder);

// Writes a generated score of at least `lines` lines to a temporary file
// (with the genscore program built beside the benchmarks) and returns its
// name; empty on failure.
std::string generatedScore(long lines, int spines, unsigned seed);

}  // namespace bench

#endif
