/*
 * Runs the score analysis twice on each .krn file under TONARIA_CORPUS_DIR, every run in its own
 * forked child, so that a crash or an endless loop ends the child and not the test. The test
 * queues the jobs, keeps at most eight children running, and turns each one it reaps into an
 * outcome with exit status, signal and captured output. A run is accepted when it exits 0 after
 * writing the finishing line, or exits 1 with an error message. Accepted messages are then grouped
 * with their numbers masked and printed as a summary.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CorpusFiles.h"
#include "TestFiles.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/foundation/Fatal.h"

namespace tonaria {
namespace {

namespace fs = std::filesystem;

// What the event-listing tool asks of a score, in the same order: the
// rhythm, the tempo of every line and the tied duration of every note.
double analyseLikeTheTool(const char* path, const char* base)
{
    HumdrumScore score(path);
    score.analyzeRhythm(base, 0);
    Array<double> tempos;
    score.getTempoPerLine(tempos, 60.0);
    for (int i = 0; i < score.getNumLines(); i++) {
        const HumdrumLine& line = score[i];
        if (line.getType() != LINE_DATA) {
            continue;
        }
        for (int f = 0; f < line.getFieldCount(); f++) {
            // A lone "." is Humdrum's null token: it starts no note, so there is no duration to
            // ask for.
            if (line.getExInterpNum(f) != 1 || std::strcmp(line.getToken(f), ".") == 0) {
                continue;
            }
            int notes = line.getSubtokenCount(f, ' ');
            for (int k = 0; k < notes; k++) {
                // The result is dropped on purpose: the call is made only to see whether the
                // analysis survives it. k picks one note of a chord, whose notes are separated by
                // spaces.
                score.getTiedDuration(i, f, k);
            }
        }
    }
    return score.getTotalDuration();
}

// The last line a child writes when it got to the end of the analysis.
constexpr const char* FINISHED = "finished, total duration ";

// One run to make. base is not owned and must outlive the job; the pid and both paths mean nothing
// until the child has been started.
struct Job {
    std::string file;
    const char* base;
    pid_t pid = -1;
    std::string outPath;
    std::string errPath;
};

struct Outcome {
    std::string file;
    const char* base;
    int status;      // exit status, -1 after a signal
    int signal;      // the signal, 0 when the child exited
    std::string out;
    std::string err;
};

// Forks one run and returns its pid, or -1 when the fork fails. The output paths are stored in job
// before the fork, so the parent knows them too; serial must differ between jobs or two children
// would share files. The child leaves through _exit and never returns into the test.
pid_t startChild(Job& job, int serial)
{
    std::string stem = testing_support::tempPath("corpus_" + std::to_string(serial));
    job.outPath = stem + ".out";
    job.errPath = stem + ".err";
    // Text still buffered at the fork would be copied into the child and written a second time,
    // into its output file.
    std::cout.flush();
    std::cerr.flush();
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(job.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(job.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 99 is neither of the two statuses the parent accepts, so a child without its files
        // counts as a failure.
        if (out < 0 || err < 0) {
            ::_exit(99);
        }
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close(out);
        ::close(err);
        // A file that makes the analysis run away is a failure too.
        ::alarm(120);
        // The parent expects a fatal error to end the child with status 1 and a message, not to
        // travel up as an exception.
        setFatalThrows(false);
        double total = analyseLikeTheTool(job.file.c_str(), job.base);
        // The endl matters: _exit flushes no stream, so without it the finishing line would be
        // lost and a good run would look cut short.
        std::cout << FINISHED << total << std::endl;
        std::cerr.flush();
        ::_exit(0);
    }
    return pid;
}

// The message a failing file ends with, numbers replaced by '#' so that
// files failing for the same reason fall into one group.
std::string messageOf(const Outcome& outcome)
{
    std::string found;
    // Standard error is searched first; standard output counts only when that holds no message.
    for (const std::string* stream : {&outcome.err, &outcome.out}) {
        std::istringstream lines(*stream);
        std::string line;
        while (std::getline(lines, line)) {
            // The spine-count line is a warning that successful runs print as well, so it is
            // passed over in the search for the real cause.
            if (line.rfind("Error", 0) == 0 && line != "Error: spine count has changed") {
                found = line;
                break;
            }
        }
        if (!found.empty()) {
            break;
        }
    }
    std::string grouped;
    for (char c : found) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            if (grouped.empty() || grouped.back() != '#') {
                grouped += '#';
            }
        } else {
            grouped += c;
        }
    }
    return grouped;
}

// Looks at the text because the status may not tell: undefined-behaviour reports can be printed
// while the program carries on to exit 0.
bool sanitizerReported(const Outcome& outcome)
{
    return outcome.err.find("Sanitizer") != std::string::npos ||
           outcome.err.find("runtime error:") != std::string::npos;
}

TEST(CorpusAnalysis, EveryFileAnalysesOrStopsWithAMessage)
{
    const fs::path root(TONARIA_CORPUS_DIR);
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        GTEST_SKIP() << "no corpus at " << root;
    }
    std::vector<std::string> files = testing_support::krnFilesUnder(root);
    if (files.empty()) {
        GTEST_SKIP() << "no .krn files in " << root;
    }

    std::vector<Job> pending;
    for (const std::string& file : files) {
        for (const char* base : {"4", ""}) {
            Job job;
            job.file = file;
            job.base = base;
            pending.push_back(job);
        }
    }

    // hardware_concurrency may return 0. With no worker nothing would start and waitpid would
    // fail, so 0 gives 1 worker, 4 gives 4 and 32 gives 8.
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min<size_t>(8, hardware);
    std::vector<Job> running;
    std::vector<Outcome> outcomes;
    size_t next = 0;
    int serial = 0;
    while (next < pending.size() || !running.empty()) {
        while (next < pending.size() && running.size() < workers) {
            Job job = pending[next++];
            // The paths are filled in on this copy, which is why it is the one stored in running.
            job.pid = startChild(job, serial++);
            ASSERT_GT(job.pid, 0) << "fork failed";
            running.push_back(job);
        }
        int raw = 0;
        // Waits for whichever child ends first, so outcomes are in order of completion, not of
        // files.
        pid_t done = ::waitpid(-1, &raw, 0);
        ASSERT_GT(done, 0) << "waitpid failed";
        auto it = std::find_if(running.begin(), running.end(),
                               [done](const Job& job) { return job.pid == done; });
        if (it == running.end()) {
            continue;
        }
        // The files are read only now that the child is reaped and can write no more, and before
        // they are removed. The iterator is used until the erase, which has to come last.
        Outcome outcome{it->file, it->base, WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                        WIFSIGNALED(raw) ? WTERMSIG(raw) : 0, testing_support::readFile(it->outPath),
                        testing_support::readFile(it->errPath)};
        std::remove(it->outPath.c_str());
        std::remove(it->errPath.c_str());
        running.erase(it);
        outcomes.push_back(std::move(outcome));
    }

    std::map<std::string, std::vector<std::string>> byMessage;
    int clean = 0;
    int warned = 0;
    for (const Outcome& o : outcomes) {
        std::string name = fs::relative(o.file, root).string() + " [base \"" + o.base + "\"]";
        EXPECT_FALSE(sanitizerReported(o)) << name << "\n" << o.err;
        // A child stopped by its 120-second alarm also arrives here, as a signal.
        if (o.signal != 0) {
            ADD_FAILURE() << name << ": killed by signal " << o.signal << "\n" << o.err;
            continue;
        }
        if (o.status == 0) {
            EXPECT_NE(o.out.find(FINISHED), std::string::npos) << name << " ended early";
            clean++;
            // Runs with the warning are a subset of the clean ones, not a separate count.
            if (o.err.find("Error: spine count has changed") != std::string::npos) {
                warned++;
            }
            continue;
        }
        std::string message = messageOf(o);
        if (o.status != 1 || message.empty()) {
            ADD_FAILURE() << name << ": status " << o.status << " without a message\n"
                          << o.out.substr(0, 2000) << o.err.substr(0, 2000);
            continue;
        }
        byMessage[message].push_back(name);
    }

    std::cout << "corpus: " << outcomes.size() << " runs, " << clean << " clean (" << warned
              << " with spine-count warnings)\n";
    for (const auto& [message, names] : byMessage) {
        std::cout << "  " << names.size() << " x " << message << "\n";
        for (const std::string& name : names) {
            std::cout << "      " << name << "\n";
        }
    }
}

}  // namespace
}  // namespace tonaria
