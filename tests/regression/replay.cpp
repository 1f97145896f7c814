// Replays a folder of inputs through the entry point of the fuzz target, in
// every output format, plain and with -e, --dynamics and both, and prints
// each run's outcome. An input NAME may come with NAME.outcome holding
// "listed", "rejected" or "skipped", optionally followed on the next line by
// the exact rejection message: what every format must give without options.
// The replay fails when an outcome differs from it, or when, under the same
// options, a format's outcome differs from the listing's (a writer that
// fails where the listing does not, or the reverse).
//
//   regression_replay FOLDER-OR-FILE...

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ListingEntry.h"
#include "TestFiles.h"

namespace {

const char* name(fuzzing::Outcome outcome)
{
    switch (outcome) {
    case fuzzing::Outcome::Listed:
        return "listed";
    case fuzzing::Outcome::Rejected:
        return "rejected";
    case fuzzing::Outcome::Skipped:
        return "skipped";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg = argv[i];
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file() && entry.path().extension() != ".outcome" &&
                    entry.path().filename() != "README")
                    inputs.push_back(entry.path());
        } else {
            inputs.push_back(arg);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    int counts[3] = {0, 0, 0};
    int failed = 0;
    const fuzzing::RunOptions flagSets[] = {
        {}, {.expand = true}, {.dynamics = true}, {.expand = true, .dynamics = true}};
    auto flagsName = [](const fuzzing::RunOptions& options) {
        return std::string(options.expand ? "-e " : "") + (options.dynamics ? "--dynamics " : "");
    };
    for (const auto& path : inputs) {
        // Named first, so that a crash points at its input.
        std::fprintf(stderr, "%s:\n", path.filename().c_str());
        std::fflush(stderr);
        std::string data = tonaria::testing_support::readFile(path);
        std::filesystem::path expectation = path;
        expectation += ".outcome";
        std::string want, wantMessage;
        bool hasWant = false;
        bool hasMessage = false;
        if (std::filesystem::exists(expectation)) {
            std::ifstream in(expectation);
            hasWant = static_cast<bool>(std::getline(in, want));
            hasMessage = static_cast<bool>(std::getline(in, wantMessage));
        }
        bool inputFailed = false;
        for (const fuzzing::RunOptions& flags : flagSets) {
            fuzzing::Outcome listed = fuzzing::Outcome::Skipped;
            std::string listedMessage;
            for (fuzzing::Format format : fuzzing::kFormats) {
                fuzzing::RunOptions options = flags;
                options.format = format;
                std::fprintf(stderr, "  %s%s: ", flagsName(flags).c_str(), fuzzing::formatName(format));
                std::fflush(stderr);
                std::string message;
                fuzzing::Outcome outcome = fuzzing::runPerformance(data, options, &message);
                std::fprintf(stderr, "%s%s%s\n", name(outcome), message.empty() ? "" : ": ",
                             message.substr(0, message.find('\n')).c_str());
                if (format == fuzzing::Format::Listing) {
                    listed = outcome;
                    listedMessage = message;
                    if (!flags.expand && !flags.dynamics) {
                        ++counts[static_cast<int>(outcome)];
                    }
                } else if (outcome != listed || message != listedMessage) {
                    std::fprintf(stderr, "  FAILED: the listing gives %s\n", name(listed));
                    inputFailed = true;
                }
                bool plain = !flags.expand && !flags.dynamics;
                if (plain && hasWant && (want != name(outcome) || (hasMessage && wantMessage != message))) {
                    std::fprintf(stderr, "  FAILED: expected %s%s%s\n", want.c_str(), hasMessage ? ": " : "",
                                 wantMessage.c_str());
                    inputFailed = true;
                }
            }
        }
        if (inputFailed) {
            ++failed;
        }
    }
    std::printf("replayed %zu inputs: %d listed, %d rejected, %d skipped\n", inputs.size(), counts[0], counts[1],
                counts[2]);
    std::printf("%zu passed, %d failed\n", inputs.size() - static_cast<std::size_t>(failed), failed);
    return failed ? 1 : 0;
}
