// A program that carries on after failures: in one process, with failures
// thrown, 200 broken inputs are read (and, when they read, analysed), each
// failure caught; a good score read afterwards must give exactly what it
// gave before. Under the sanitizer build LeakSanitizer checks that nothing
// a caught failure left behind leaks.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "CorpusFiles.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/convert/ConversionTables.h"
#include "tonaria/foundation/ExInterpTable.h"
#include "tonaria/foundation/Fatal.h"

namespace fs = std::filesystem;
using namespace tonaria;

namespace {

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Analysis {
    int lines = 0;
    double total = 0;
    int key = -1;
    std::vector<double> keyScores;
    std::vector<int> pitches;
    bool operator==(const Analysis&) const = default;
};

Analysis analyse(HumdrumScore& score)
{
    Analysis result;
    score.analyzeRhythm("4");
    result.lines = score.getNumLines();
    result.total = score.getTotalDuration();
    DynArray<double> scores;
    result.key = score.analyzeKey(scores, 0, 0, 1);
    for (int i = 0; i < scores.getSize(); i++) {
        result.keyScores.push_back(scores[i]);
    }
    DynArray<int> pitches;
    for (int i = 0; i < score.getNumLines(); i++) {
        score.getPitches(pitches, i);
        for (int k = 0; k < pitches.getSize(); k++) {
            result.pitches.push_back(pitches[k]);
        }
    }
    return result;
}

// How a broken input is handed over: every reading path must recover.
enum class Way { Constructor, ReadFile, ReadStream, ReadString };

struct Broken {
    std::string name;
    fs::path path;  // read from this file, or
    std::string text;  // these bytes when path is empty
};

// A corpus file damaged as files get damaged: cut short and padded with
// zeros, its header lost, a lone join put in, a tab left at a line's end.
std::string damage(const std::string& text, int kind, size_t cut)
{
    switch (kind) {
    case 0:
        return text.substr(0, cut) + std::string(512, '\0');
    case 1: {
        size_t header = text.find("\n**");
        size_t after = header == std::string::npos ? std::string::npos : text.find('\n', header + 1);
        return after == std::string::npos ? text.substr(0, cut) + "\t" : text.substr(after + 1);
    }
    case 2: {
        size_t line = text.find('\n', cut);
        return text.substr(0, line + 1) + "*v\n" + text.substr(line + 1);
    }
    default: {
        size_t line = text.find('\n', cut);
        return text.substr(0, line) + "\t\n";
    }
    }
}

std::vector<Broken> brokenInputs(const fs::path& dir)
{
    std::vector<Broken> list;
    auto text = [&](std::string name, std::string bytes) {
        list.push_back({std::move(name), {}, std::move(bytes)});
    };
    text("no starting interpretation", "4c\n*-\n");
    text("lone join", "**kern\t**kern\n*v\t*\n4c\t4d\n*-\t*-\n");
    text("unpaired exchange", "**kern\t**kern\n*\t*x\n4c\t4d\n*-\t*-\n");
    text("spine count", "**kern\t**kern\n*^\t*\n4c\t4d\n*-\t*-\n");
    text("trailing tab", "**kern\n4c\t\n*-\n");
    text("nul byte", std::string("**kern\n4c\0\n*-\n", 13));
    text("broken utf-16", "\xFF\xFE*\0*\0k\0\x00\xDC");
    text("utf-16 without a mark", std::string("\0*\0*\0k\0e\0r\0n\0\n", 15));
    text("new interpretation then failure", "**newthing\n*v\n4c\n*-\n");
    text("rhythm error", "**kern\n4c\nxyz\n*-\n");
    text("zero tempo", "**kern\n*MM0\n4c\n*-\n");
    list.push_back({"missing file", dir / "no-such-file.krn", {}});
    list.push_back({"directory", dir, {}});
    const fs::path hostile = fs::path(TONARIA_SOURCE_DIR) / "tests" / "humdrum" / "data";
    for (const auto& entry : fs::directory_iterator(hostile)) {
        list.push_back({entry.path().filename().string(), entry.path(), {}});
    }
    std::vector<std::string> corpus = testing_support::krnFilesUnder(TONARIA_CORPUS_DIR);
    for (size_t i = 0; list.size() < 200 && !corpus.empty(); i++) {
        const std::string& file = corpus[(i * 7919) % corpus.size()];
        std::string original = slurp(file);
        if (original.size() < 64) {
            continue;
        }
        int kind = static_cast<int>(i % 4);
        size_t cut = original.size() / 3 + (i * 131) % (original.size() / 2);
        text(fs::path(file).filename().string() + " damaged " + std::to_string(kind),
             damage(original, kind, cut));
    }
    // Without the corpus the list is made up from the ones above, again.
    for (size_t i = 0; list.size() < 200; i++) {
        list.push_back(list[i]);
    }
    return list;
}

}  // namespace

TEST(CaughtFailures, TwoHundredBrokenInputsLeaveNothingBehind)
{
    initializeConversionTables();
    ThrowOnFailure guard;
    const fs::path dir = fs::temp_directory_path() / ("tonaria-caught-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path good = fs::path(TONARIA_SOURCE_DIR) / "examples" / "minuet.krn";
    const int kern = exclusiveInterpretations().getNumber("**kern");

    HumdrumScore before(good.c_str());
    const Analysis expected = analyse(before);
    EXPECT_EQ(expected.key, 7) << "the minuet is in G major";

    std::vector<Broken> inputs = brokenInputs(dir);
    ASSERT_EQ(inputs.size(), 200u);
    if (testing_support::krnFilesUnder(TONARIA_CORPUS_DIR).empty()) {
        std::printf("no corpus at %s: the broken inputs are made up without it\n", TONARIA_CORPUS_DIR);
    }
    const bool withCorpus = !testing_support::krnFilesUnder(TONARIA_CORPUS_DIR).empty();
    HumdrumScore reused;
    int caught = 0;
    // Whether each input was rejected: an input made up again must be
    // rejected again, whichever way it is read.
    std::map<std::string, bool> rejected;
    for (size_t i = 0; i < inputs.size(); i++) {
        const Broken& input = inputs[i];
        SCOPED_TRACE(input.name);
        fs::path path = input.path;
        if (path.empty()) {
            path = dir / ("broken-" + std::to_string(i) + ".krn");
            std::ofstream(path, std::ios::binary) << input.text;
        }
        const Way way = static_cast<Way>(i % 4);
        bool failed = true;
        try {
            if (way == Way::Constructor) {
                HumdrumScore score(path.c_str());
                analyse(score);
            } else if (way == Way::ReadFile) {
                reused.read(path.c_str());
                analyse(reused);
            } else if (!input.path.empty() && !fs::is_regular_file(path)) {
                // No stream or text to take (a directory, a missing file): read
                // by name, which must fail the same way.
                HumdrumScore score(path.c_str());
                analyse(score);
            } else if (way == Way::ReadStream) {
                std::ifstream in(path, std::ios::binary);
                HumdrumScore score;
                score.read(in);
                analyse(score);
            } else {
                HumdrumScore score;
                score.readString(input.path.empty() ? input.text : slurp(path));
                analyse(score);
            }
            failed = false;
        } catch (const FatalError& e) {
            caught++;
            EXPECT_FALSE(e.message().empty());
        }
        EXPECT_TRUE(fatalThrows());
        auto [seen, first] = rejected.emplace(input.name, failed);
        if (!first) {
            EXPECT_EQ(failed, seen->second) << "read the other way, the input gives another answer";
        }
    }
    // Nearly every one is rejected (a truncated file may still read); the
    // made-up list repeats the few that read on purpose.
    if (withCorpus) {
        EXPECT_GE(caught, 180);
    } else {
        EXPECT_GE(caught, 100);
    }

    // The process-wide state is as it was: the same numbers, tables that
    // still convert, and the same analysis for the good score read every way.
    EXPECT_EQ(exclusiveInterpretations().getNumber("**kern"), kern);
    int fresh = exclusiveInterpretations().registerName("**caughtfailurescheck");
    EXPECT_EQ(exclusiveInterpretations().getNumber("**caughtfailurescheck"), fresh);
    // A name registered by an input that then failed keeps its number: a
    // score that names it now is given the same one.
    const int newthing = exclusiveInterpretations().getNumber("**newthing");
    EXPECT_GE(newthing, 1000);
    HumdrumScore naming;
    naming.readString("**newthing\n4c\n*-\n");
    EXPECT_EQ(naming[0].getExInterpNum(0), newthing);
    HumdrumScore after(good.c_str());
    EXPECT_EQ(analyse(after), expected);
    reused.read(good.c_str());
    Analysis again = analyse(reused);
    EXPECT_EQ(again.key, expected.key);
    EXPECT_EQ(again.pitches, expected.pitches);
    HumdrumScore fromMemory;
    fromMemory.readString(slurp(good));
    Analysis memory = analyse(fromMemory);
    EXPECT_EQ(memory.key, expected.key);
    EXPECT_EQ(memory.keyScores, expected.keyScores);
    EXPECT_EQ(memory.pitches, expected.pitches);
    fs::remove_all(dir);
}

TEST(CaughtFailures, GuardsNestAndRestoreTheModeTheyFound)
{
    setFatalThrows(false);
    {
        ThrowOnFailure outer;
        EXPECT_TRUE(fatalThrows());
        {
            ThrowOnFailure inner;
            EXPECT_THROW(fatal(Stream::Error, "inner"), FatalError);
        }
        EXPECT_TRUE(fatalThrows());
        try {
            fatal(Stream::Output, "Error on line ", 3, ": x");
        } catch (const FatalError& e) {
            EXPECT_EQ(e.message(), "Error on line 3: x");
            EXPECT_EQ(e.stream(), Stream::Output);
        }
    }
    EXPECT_FALSE(fatalThrows());
    setFatalThrows(true);
}
