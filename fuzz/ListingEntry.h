#ifndef TONARIA_FUZZ_LISTINGENTRY_H
#define TONARIA_FUZZ_LISTINGENTRY_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// What became of one input.
enum class Outcome {
    Listed,     // read, analysed and listed
    Rejected,   // stopped by one of the system's own error messages
    Skipped,    // over the resource caps; not run
};

// The whole road of the tool over one input held in memory: reading and
// spine analysis, rhythm analysis (with a quarter-note base as the tool runs
// it, then once more without a base, the analyser's other path), event
// extraction and printing into a sink that discards everything. Fatal failures are intercepted, so a specified
// error comes back as Rejected with its message in `message` (when given);
// anything else, a crash or a sanitizer report, is a real fault.
Outcome runListing(const std::uint8_t* data, std::size_t size, std::string* message = nullptr);

// Inputs beyond these are skipped: they are legitimately slow (long lines,
// many spines, many lines), not faulty, and would only time the fuzzer out.
constexpr std::size_t kMaxBytes = 256 * 1024;
constexpr std::size_t kMaxLines = 20000;
constexpr std::size_t kMaxFields = 512;

}  // namespace fuzzing

#endif
