// Replays a folder of inputs through the listing entry point of the fuzz
// target. An input NAME may come with NAME.outcome holding "listed",
// "rejected" or "skipped", optionally followed on the next line by the exact
// rejection message; the replay fails when the outcome differs.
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
    for (const auto& path : inputs) {
        // Named first, so that a crash points at its input.
        std::fprintf(stderr, "%s: ", path.filename().c_str());
        std::fflush(stderr);
        std::string data = tonaria::testing_support::readFile(path);
        std::string message;
        fuzzing::Outcome outcome =
            fuzzing::runListing(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), &message);
        ++counts[static_cast<int>(outcome)];
        std::fprintf(stderr, "%s%s%s\n", name(outcome), message.empty() ? "" : ": ",
                     message.substr(0, message.find('\n')).c_str());
        std::filesystem::path expectation = path;
        expectation += ".outcome";
        if (std::filesystem::exists(expectation)) {
            std::ifstream in(expectation);
            std::string want, wantMessage;
            std::getline(in, want);
            bool hasMessage = static_cast<bool>(std::getline(in, wantMessage));
            if (want != name(outcome) || (hasMessage && wantMessage != message)) {
                std::fprintf(stderr, "  FAILED: expected %s%s%s\n", want.c_str(), hasMessage ? ": " : "",
                             wantMessage.c_str());
                ++failed;
            }
        }
    }
    std::printf("replayed %zu inputs: %d listed, %d rejected, %d skipped\n", inputs.size(), counts[0], counts[1],
                counts[2]);
    std::printf("%zu passed, %d failed\n", inputs.size() - static_cast<std::size_t>(failed), failed);
    return failed ? 1 : 0;
}
