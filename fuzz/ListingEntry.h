#ifndef TONARIA_FUZZ_LISTINGENTRY_H
#define TONARIA_FUZZ_LISTINGENTRY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzzing {

// What became of one input.
enum class Outcome {
    Listed,     // read, performed and written
    Rejected,   // stopped by one of the system's own error messages
    Skipped,    // over the resource caps; not run
};

// The tool's output formats.
enum class Format { Listing, Csv, Tsv, Json, Midi };
constexpr Format kFormats[] = {Format::Listing, Format::Csv, Format::Tsv, Format::Json, Format::Midi};
const char* formatName(Format format);

// What one run asks for, as the tool's -e, --dynamics and --format.
struct RunOptions {
    bool expand = false;
    bool dynamics = false;
    Format format = Format::Listing;
};

// The options an options byte selects: bit 0 -e, bit 1 --dynamics, the
// rest (modulo the number of formats) the format.
RunOptions optionsFromByte(std::uint8_t byte);

// The whole road of the tool over one input held in memory: reading and
// spine analysis, rhythm analysis without a base (the analyser's other
// path, on a copy), then perform as the tool runs it (quarter notes) and
// the writer of the format, into a sink that discards everything. Fatal
// failures are intercepted, so a specified error comes back as Rejected
// with its message in `message` (when given); anything else, a crash or a
// sanitizer report, is a real fault.
Outcome runPerformance(std::string_view text, const RunOptions& options, std::string* message = nullptr);

// The fuzz target's input: an options byte, then the score.
Outcome runFuzzInput(const std::uint8_t* data, std::size_t size);

// Inputs beyond these are skipped: they are legitimately slow (long lines,
// many spines, many lines), not faulty, and would only time the fuzzer out.
constexpr std::size_t kMaxBytes = 256 * 1024;
constexpr std::size_t kMaxLines = 20000;
constexpr std::size_t kMaxFields = 512;

}  // namespace fuzzing

#endif
