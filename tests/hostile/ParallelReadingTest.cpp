// Scores read, analysed and extracted on several threads at once give what
// one thread gives, and threads that meet the same new interpretation at
// once agree on its number.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CorpusFiles.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/foundation/ExInterpTable.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/performance/Performance.h"

namespace {

constexpr int THREADS = 8;

// Everything a reading shows that depends on shared tables: the
// interpretation names of every field, the key and its name, and every
// note row (pitch names come from the pitch table); or the failure.
std::string summary(const std::string& path)
{
    tonaria::ThrowOnFailure guard;
    std::ostringstream out;
    try {
        tonaria::HumdrumScore score(path.c_str());
        score.analyzeRhythm("4", 0);
        for (int i = 0; i < score.getNumLines(); i++) {
            const tonaria::HumdrumLine& line = score[i];
            if (tonaria::isSpineLineType(line.getType())) {
                for (int f = 0; f < line.getFieldCount(); f++) {
                    out << line.getExInterp(f) << ' ';
                }
            }
        }
        tonaria::DynArray<double> correlations;
        if (score.getNumLines() > 0) {
            int key = score.analyzeKey(correlations, 0, 0, 1);
            out << '\n' << tonaria::HumdrumScore::keyName(key) << '\n';
        }
        const tonaria::Performance performance = tonaria::perform(score);
        tonaria::NoteRows rows;
        for (const tonaria::NoteDetail& note : performance.notes()) {
            tonaria::NoteRow row = rows.row(performance.events(), note);
            out << row.onsetS << ',' << row.offsetS << ',' << row.key << ',' << row.pitch << ','
                << row.spine << ',' << row.line << '\n';
        }
    } catch (const tonaria::FatalError& e) {
        out << "failed: " << e.message();
    }
    return out.str();
}

template <typename Work>
void onThreads(int count, Work work)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < count; t++) {
        threads.emplace_back(work, t);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

TEST(ParallelReading, CorpusOnEightThreadsEqualsOneThread)
{
    std::vector<std::string> all = tonaria::testing_support::krnFilesUnder(TONARIA_CORPUS_DIR);
    if (all.empty()) {
        GTEST_SKIP() << "no corpus at " << TONARIA_CORPUS_DIR;
    }
    std::vector<std::string> files;
    const std::size_t step = std::max<std::size_t>(1, all.size() / 400);
    for (std::size_t i = 0; i < all.size(); i += step) {
        files.push_back(all[i]);
    }
    std::vector<std::string> serial;
    for (const std::string& path : files) {
        serial.push_back(summary(path));
    }
    std::vector<std::string> parallel(files.size());
    std::atomic<std::size_t> next{0};
    onThreads(THREADS, [&](int) {
        for (std::size_t i; (i = next++) < files.size();) {
            parallel[i] = summary(files[i]);
        }
    });
    for (std::size_t i = 0; i < files.size(); i++) {
        EXPECT_EQ(parallel[i], serial[i]) << files[i];
    }
}

TEST(ParallelReading, NewInterpretationsGetOneNumberEach)
{
    // Every thread reads scores that introduce the same new names in a
    // different order, so that registrations collide.
    constexpr int NAMES = 50;
    auto nameOf = [](int n) { return "**parallel" + std::to_string(n); };
    std::vector<std::vector<int>> seen(THREADS, std::vector<int>(NAMES, -1));
    onThreads(THREADS, [&](int t) {
        tonaria::ThrowOnFailure guard;
        for (int k = 0; k < NAMES; k++) {
            const int n = (k * 7 + t * 13) % NAMES;
            tonaria::HumdrumScore score;
            score.readString(nameOf(n) + "\t**kern\nx\t4c\n*-\t*-\n");
            seen[t][n] = score[0].getExInterpNum(0);
        }
    });
    for (int n = 0; n < NAMES; n++) {
        const int number = tonaria::exclusiveInterpretations().getNumber(nameOf(n).c_str());
        EXPECT_GE(number, 1000) << nameOf(n);
        for (int t = 0; t < THREADS; t++) {
            EXPECT_EQ(seen[t][n], number) << nameOf(n) << " on thread " << t;
        }
    }
}

}  // namespace
