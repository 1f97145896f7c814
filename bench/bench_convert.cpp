// Micro-benchmarks of the two conversions that run for every note of every
// score: MIDI key number and duration of a **kern token, over the notes of
// the real-world corpus.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CorpusTokens.h"
#include "tonaria/convert/ConversionTables.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/Fatal.h"

namespace {

// The corpus tokens that convert without a fatal failure, as C strings.
const std::vector<std::string>& tokens()
{
    // Built once, on the first call, and then shared by both benchmarks, so they measure the same
    // tokens.
    static const std::vector<std::string> usable = [] {
        tonaria::initializeConversionTables();
        // Makes a fatal failure arrive as an exception, so that a bad token is dropped by the
        // catch below. The setting is global and is switched back before any timing starts.
        tonaria::setFatalThrows(true);
        std::vector<std::string> all = bench::kernNoteTokens(TONARIA_CORPUS_DIR);
        std::vector<std::string> kept;
        kept.reserve(all.size());
        for (std::string& token : all) {
            try {
                // The results are discarded; what matters is that neither conversion throws. The
                // token is moved only afterwards, since both calls read its characters.
                tonaria::MusicConvert::keyNumberFromKern(token.c_str());
                tonaria::MusicConvert::durationFromKern(token.c_str());
                kept.push_back(std::move(token));
            } catch (const tonaria::FatalError&) {
            }
        }
        tonaria::setFatalThrows(false);
        return kept;
    }();
    return usable;
}

void BM_keyNumberFromKern(benchmark::State& state)
{
    // Fetched ahead of the timed loop, which keeps corpus loading and filtering out of the
    // measurement.
    const auto& notes = tokens();
    if (notes.empty()) {
        state.SkipWithError("no corpus at " TONARIA_CORPUS_DIR);
        return;
    }
    for (auto _ : state) {
        long sum = 0;
        for (const std::string& token : notes)
            sum += tonaria::MusicConvert::keyNumberFromKern(token.c_str());
        // Without a visible use of the sum, the compiler could drop the conversions.
        benchmark::DoNotOptimize(sum);
    }
    // One iteration converts the whole corpus, so 10 iterations over 5000 tokens count as 50000
    // items.
    state.SetItemsProcessed(static_cast<long>(state.iterations()) * static_cast<long>(notes.size()));
    state.counters["tokens"] = static_cast<double>(notes.size());
}
BENCHMARK(BM_keyNumberFromKern)->Unit(benchmark::kMillisecond);

void BM_durationFromKern(benchmark::State& state)
{
    const auto& notes = tokens();
    if (notes.empty()) {
        state.SkipWithError("no corpus at " TONARIA_CORPUS_DIR);
        return;
    }
    // Same scheme as the key number benchmark, with a floating-point sum because durations can be
    // fractional.
    for (auto _ : state) {
        double sum = 0;
        for (const std::string& token : notes)
            sum += tonaria::MusicConvert::durationFromKern(token.c_str());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<long>(state.iterations()) * static_cast<long>(notes.size()));
    state.counters["tokens"] = static_cast<double>(notes.size());
}
BENCHMARK(BM_durationFromKern)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
