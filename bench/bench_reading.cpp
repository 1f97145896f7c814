// Reading and spine analysis of a generated score of a million lines.

#include <benchmark/benchmark.h>

#include <string>

#include "CorpusTokens.h"
#include "tonaria/convert/ConversionTables.h"
#include "tonaria/humdrum/HumdrumFileBasic.h"

namespace {

void BM_readAndAnalyseSpines(benchmark::State& state)
{
    tonaria::initializeConversionTables();
    // Four spines and seed 11; generation, or reuse of the existing file, happens before timing.
    std::string file = bench::generatedScore(state.range(0), 4, 11);
    if (file.empty()) {
        state.SkipWithError("could not generate the score");
        return;
    }
    long lines = 0;
    for (auto _ : state) {
        // A fresh object per iteration, so its construction and destruction are timed too.
        tonaria::HumdrumFileBasic score;
        score.read(file.c_str());
        lines = score.getNumLines();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = static_cast<double>(lines);
    // The library multiplies by the iteration count and divides by elapsed time: 10 iterations of
    // 1000000 lines in 5 seconds give 2000000 lines/s.
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_readAndAnalyseSpines)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
