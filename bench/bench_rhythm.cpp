// Rhythm analysis of a generated score of a million lines (read once; only
// the analysis is timed).

#include <benchmark/benchmark.h>

#include <string>

#include "CorpusTokens.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/convert/ConversionTables.h"

namespace {

void BM_analyzeRhythm(benchmark::State& state)
{
    tonaria::initializeConversionTables();
    // The arguments match those of the reading benchmark, so both can share one temporary file.
    std::string file = bench::generatedScore(state.range(0), 4, 11);
    if (file.empty()) {
        state.SkipWithError("could not generate the score");
        return;
    }
    // Constructed outside the loop, so each iteration analyses the same loaded score again.
    tonaria::HumdrumScore score(file.c_str());
    for (auto _ : state) {
        score.analyzeRhythm("", 0);
        // Reading the total duration gives the analysis an observable result.
        benchmark::DoNotOptimize(score.getTotalDuration());
    }
    state.counters["lines"] = static_cast<double>(score.getNumLines());
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(score.getNumLines()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
// Wall-clock time drives both the iteration count and the lines/s rate.
BENCHMARK(BM_analyzeRhythm)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
