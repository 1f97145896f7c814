#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "CorpusFiles.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/Rational.h"
#include "tonaria/performance/CsvWriter.h"
#include "tonaria/performance/OutputSink.h"
#include "tonaria/performance/Performance.h"

namespace tonaria {
namespace {

std::vector<std::string_view> cellsOf(std::string_view row)
{
    std::vector<std::string_view> cells;
    std::size_t from = 0;
    for (std::size_t tab; (tab = row.find('\t', from)) != std::string_view::npos; from = tab + 1) {
        cells.push_back(row.substr(from, tab - from));
    }
    cells.push_back(row.substr(from));
    return cells;
}

double numberOf(std::string_view cell) { return std::strtod(std::string(cell).c_str(), nullptr); }

// Every corpus score's note table against positions worked out here from
// the exact line durations alone: a note's onset is the sum of the
// durations of the lines before it, its duration (where it starts no tie)
// its own rhythm, and its times the sums of duration x 60 / tempo over
// those lines as fractions, rounded once at the end. Scores whose tempos
// do not fit in such fractions have no exact seconds to check.
TEST(ExactPositionsCorpusTest, EveryTableHoldsTheExactSumsOfTheLineDurations)
{
    const std::vector<std::string> files = testing_support::krnFilesUnder(TONARIA_CORPUS_DIR);
    if (files.empty()) {
        GTEST_SKIP() << "no corpus at " << TONARIA_CORPUS_DIR;
    }
    PerformanceRequest request;
    request.listingOrder = false;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        HumdrumScore score(file.c_str());
        const Performance performance = perform(score, request);
        const int lineCount = score.getNumLines();

        Array<double> tempos;
        score.getTempoPerLine(tempos, request.defaultTempo);
        std::vector<Rational> starts(static_cast<std::size_t>(lineCount) + 1);
        std::vector<MaybeRational> seconds(static_cast<std::size_t>(lineCount) + 1);
        for (int i = 0; i < lineCount; i++) {
            const Rational& duration = score.getExactDuration(i);
            starts[i + 1] = starts[i] + duration;
            seconds[i + 1] = seconds[i] + MaybeRational(duration) * MaybeRational(60) /
                                              MaybeRational(Rational::fromDouble(tempos[i]));
        }
        // The time of a position inside line i (a note ending there).
        auto secondsAt = [&](int i, const Rational& position) {
            return seconds[i] + (MaybeRational(position) - starts[i]) * MaybeRational(60) /
                                    MaybeRational(Rational::fromDouble(tempos[i]));
        };

        StringSink out;
        writeNoteTable(performance, TableFormat::Tsv, out);
        std::string_view text = out.text();
        text.remove_prefix(text.find('\n') + 1);
        int failures = 0;
        for (std::size_t end; failures < 5 && (end = text.find('\n')) != std::string_view::npos;
             text.remove_prefix(end + 1)) {
            const std::vector<std::string_view> cells = cellsOf(text.substr(0, end));
            const std::string row(text.substr(0, end));
            const int line = static_cast<int>(numberOf(cells[9])) - 1;
            const Rational& onset = starts[static_cast<std::size_t>(line)];
            const std::string kern(cells[14]);
            const Rational duration = kern.find('[') != std::string::npos
                                          ? score.getExactTiedDuration(line, static_cast<int>(numberOf(cells[10])),
                                                                       static_cast<int>(numberOf(cells[11])))
                                          : *MusicConvert::exactDurationFromKern(kern.c_str());
            bool right = numberOf(cells[2]) == onset.toDouble() && numberOf(cells[3]) == duration.toDouble();
            if (seconds[static_cast<std::size_t>(line)].valid()) {
                // The line whose part of the performance holds the end: the
                // last one of positive duration starting at or before it.
                const Rational stop = onset + duration;
                int holder = line;
                while (holder + 1 < lineCount && starts[holder + 1] <= stop) {
                    holder++;
                }
                while (holder > 0 && score.getExactDuration(holder).isZero()) {
                    holder--;
                }
                const MaybeRational off = secondsAt(holder, stop);
                right = right && numberOf(cells[0]) == seconds[static_cast<std::size_t>(line)].value().toDouble() &&
                        (!off.valid() || numberOf(cells[1]) == off.value().toDouble());
            }
            if (!right) {
                ADD_FAILURE() << "row: " << row << "\nexact onset " << onset.numerator() << "/"
                              << onset.denominator() << ", duration " << duration.numerator() << "/"
                              << duration.denominator();
                failures++;
            }
        }
    }
}

}  // namespace
}  // namespace tonaria
