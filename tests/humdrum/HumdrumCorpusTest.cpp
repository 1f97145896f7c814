/*
 * Checks that reading a Humdrum file either succeeds or stops with a known message, in bounded
 * time and memory. readEach forks a child for each file, so that a crash or an exit in the reader
 * costs one child and not the test; the child sends its output to a scratch file and reports
 * through its exit status. The parent gathers both into an Outcome, and the text matchers judge
 * it. One test tries the judgement on small files with known results, the other applies it to the
 * corpus.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CorpusFiles.h"
#include "TestFiles.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/humdrum/HumdrumFileBasic.h"

using namespace tonaria;

namespace {

// The messages a reading may end with; anything else, a signal or a hang
// is a fault. In these patterns '#' stands for a number and '%' for any
// text (newlines included).
const char* const kEndings[] = {
    "Error on line # of data: no starting interpretation",
    "Error on line # of file: No starting exclusive interpretation",
    "Error on line #",
    "Error in exclusive interpretation allocation",
    "Error on line #: spine count does not match: prediction = # actual = #",
    ("Error: new spine information is not the right size\n%\nRequired size is: #\n"
     "New size would be: #\nInput line of error: #\nLine: %"),
    "Error: single *v pathindicator on line: #\n%",
    "Error in HumdrumFileBasic path parsing",
    "Error on line #: invalid number of spines",
    "Error: trailing tab character in line: %",
    "Error on line #: *x path indicator without a partner in the next field",
};

// Defined for negative chars too, such as bytes outside ASCII, where std::isdigit called on a
// plain char is not.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool matches(const char* pattern, const char* text)
{
    if (*pattern == '\0') {
        return *text == '\0';
    }
    if (*pattern == '%') {
        for (const char* t = text;; t++) {
            // Tried before the check for the end, so '%' can stand for no text at all and can also
            // take everything that is left.
            if (matches(pattern + 1, t)) {
                return true;
            }
            if (*t == '\0') {
                return false;
            }
        }
    }
    // A minus sign is allowed but needs a digit after it. The digits are taken greedily with no
    // step back, so a pattern must not have a digit right after '#'.
    if (*pattern == '#') {
        if (*text == '-') {
            text++;
        }
        if (!isDigit(*text)) {
            return false;
        }
        while (isDigit(*text)) {
            text++;
        }
        return matches(pattern + 1, text);
    }
    return *pattern == *text && matches(pattern + 1, text + 1);
}

// The message with its numbers replaced by '#', for the summary.
std::string kindOf(const std::string& message)
{
    std::string first = message.substr(0, message.find('\n'));
    // These messages quote the input line, so without a common wording they would be counted as
    // separate kinds in the summary.
    if (first.rfind("Error: trailing tab", 0) == 0) {
        return "Error: trailing tab character in line: ...";
    }
    std::string kind;
    for (size_t i = 0; i < first.size(); i++) {
        if (isDigit(first[i])) {
            if (kind.empty() || kind.back() != '#') {
                kind += '#';
            }
        } else {
            kind += first[i];
        }
    }
    return kind;
}

// A guard against a runaway reading (a step gone quadratic), not a measure
// of speed, which the benchmarks take: the whole corpus reads in a second or
// two, some 3 to 5 times slower under the sanitizers, and a machine busy
// with other builds can stretch either several times more.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSecondsAllowed = 240.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test has an #if to itself, because a preprocessor that lacks __has_feature cannot
// parse it even behind a defined() check on the same line.
constexpr double kSecondsAllowed = 240.0;
#else
constexpr double kSecondsAllowed = 60.0;
#endif
#else
constexpr double kSecondsAllowed = 60.0;
#endif

// Exit statuses of the child besides the reader's own 0 and 1.
constexpr int kBrokenInvariant = 3;

// Reads one file and walks every field through the accessors the rest of
// the system uses; exits 0 when everything holds.
[[noreturn]] void readInChild(const std::string& path, const std::string& outputPath)
{
    // Standard output and standard error go to one file, so the parent finds messages from either.
    // The alarm further down ends a stuck reader by signal after 60 seconds.
    int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ::alarm(60);
    // Failures must end the child with a status and a printed message, the two things the parent
    // looks at; an exception would instead unwind into the forked copy of the test.
    setFatalThrows(false);
    HumdrumFileBasic file(path.c_str());
    for (int i = 0; i < file.getNumLines(); i++) {
        const HumdrumLine& line = file[i];
        bool spine = isSpineLineType(line.getType());
        for (int f = 0; f < line.getFieldCount(); f++) {
            std::string_view info = line.getSpineInfo(f);
            int track = line.getPrimaryTrack(f);
            if (info.size() > 1023 || (spine && (track < 1 || track > file.getMaxTracks()))) {
                std::cout << "broken spine info on line " << i + 1 << std::endl;
                // _Exit runs no destructors or exit handlers, which here are copies belonging to
                // the test program. It need not flush streams either, hence std::endl above.
                std::_Exit(kBrokenInvariant);
            }
            line.getExInterp(f);
            file.getNullRefToken(i, f);
            line.getSubtokenCount(f, ' ');
        }
    }
    std::cout.flush();
    std::_Exit(0);
}

struct Outcome {
    std::string path;
    int status = -1;  // -1: killed by a signal
    int signal = 0;
    std::string output;
    // Kilobytes, the unit of ru_maxrss on Linux.
    long maxRssKb = 0;
    std::uintmax_t size = 0;
};

std::string lastMessage(const std::string& output)
{
    // The whole output for multi-line blocks; the "no starting
    // interpretation" error first echoes the file, so only its last line.
    std::string text = output;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    size_t report = text.rfind("Error: new spine information");
    if (report != std::string::npos) {
        return text.substr(report);
    }
    size_t single = text.rfind("Error: single *v");
    if (single != std::string::npos) {
        return text.substr(single);
    }
    size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

bool endsWithKnownMessage(const std::string& output)
{
    std::string message = lastMessage(output);
    for (const char* pattern : kEndings) {
        if (matches(pattern, message.c_str())) {
            return true;
        }
    }
    return false;
}


// Reads every file in a child process of its own, a few at a time.
std::vector<Outcome> readEach(const std::vector<std::string>& paths, double& seconds)
{
    namespace fs = std::filesystem;
    std::string scratch = testing_support::tempPath("corpus");
    fs::create_directories(scratch);
    // Between 2 and 8 children. hardware_concurrency may return 0 when the number is not known,
    // which becomes 2.
    unsigned workers = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    // Sized beforehand and filled by index, so results keep the order of paths although children
    // may finish in another; the first test pairs them with its cases that way.
    std::vector<Outcome> outcomes(paths.size());
    std::map<pid_t, size_t> running;
    auto outputOf = [&](size_t i) { return scratch + "/" + std::to_string(i) + ".out"; };
    auto start = std::chrono::steady_clock::now();
    size_t next = 0;
    // Text still buffered at the fork would be copied into the child and could come out in its
    // scratch file, where it would be taken for reader output.
    std::cout.flush();
    std::fflush(nullptr);
    while (next < paths.size() || !running.empty()) {
        while (next < paths.size() && running.size() < workers) {
            pid_t pid = ::fork();
            if (pid < 0) {
                ADD_FAILURE() << "fork failed";
                return outcomes;
            }
            if (pid == 0) {
                readInChild(paths[next], outputOf(next));
            }
            // Advanced after the fork and in the parent alone; the child has its own copy of the
            // old value and does not come back from readInChild.
            running[pid] = next++;
        }
        int raw = 0;
        struct rusage usage {};
        // wait4 gives the resource use of the one child it collects, so the memory peak belongs to
        // that file and not to the largest child so far.
        pid_t done = ::wait4(-1, &raw, 0, &usage);
        auto it = running.find(done);
        if (done <= 0 || it == running.end()) {
            ADD_FAILURE() << "lost a child";
            return outcomes;
        }
        size_t index = it->second;
        running.erase(it);
        Outcome& outcome = outcomes[index];
        outcome.path = paths[index];
        if (WIFEXITED(raw)) {
            outcome.status = WEXITSTATUS(raw);
        } else if (WIFSIGNALED(raw)) {
            outcome.signal = WTERMSIG(raw);
        }
        outcome.maxRssKb = usage.ru_maxrss;
        outcome.size = fs::file_size(outcome.path);
        outcome.output = testing_support::readFile(outputOf(index));
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(scratch);
    return outcomes;
}

// Status 1 and the text must agree: a child killed after printing a known message, or one that
// ended with kBrokenInvariant, does not pass.
bool stoppedWithKnownError(const Outcome& outcome)
{
    return outcome.status == 1 && endsWithKnownMessage(outcome.output);
}

std::string describe(const Outcome& outcome)
{
    std::ostringstream text;
    // Keeps the last 2000 characters: of 5000 it starts at 3000. The test on the size keeps the
    // unsigned subtraction from wrapping when there are fewer.
    text << "status " << outcome.status << ", signal " << outcome.signal << ", output tail:\n"
         << outcome.output.substr(outcome.output.size() > 2000 ? outcome.output.size() - 2000 : 0);
    return text.str();
}

using tonaria::testing_support::krnFilesUnder;

}  // namespace

TEST(HumdrumCorpus, CheckerTellsCleanReadsFromKnownErrors)
{
    std::string data = std::string(TONARIA_SOURCE_DIR) + "/tests/humdrum/data/";
    struct Case {
        const char* file;
        int status;
        const char* kind;
    };
    const Case cases[] = {
        {"two-sets.krn", 0, ""},
        {"unterminated.krn", 0, ""},
        {"no-start.krn", 1, "Error on line # of data: no starting interpretation"},
        {"trailing-tab.krn", 1, "Error: trailing tab character in line: ..."},
        {"single-join.krn", 1, "Error: single *v pathindicator on line: #"},
        {"split-mismatch.krn", 1,
         "Error on line #: spine count does not match: prediction = # actual = #"},
        {"unpaired-exchange.krn", 1,
         "Error on line #: *x path indicator without a partner in the next field"},
        {"too-many-fields.krn", 1, "Error: new spine information is not the right size"},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        paths.push_back(data + c.file);
    }
    double seconds = 0;
    std::vector<Outcome> outcomes = readEach(paths, seconds);
    ASSERT_EQ(outcomes.size(), paths.size());
    for (size_t i = 0; i < outcomes.size(); i++) {
        const Case& c = cases[i];
        EXPECT_EQ(outcomes[i].status, c.status) << c.file << ": " << describe(outcomes[i]);
        if (c.status == 1) {
            EXPECT_TRUE(stoppedWithKnownError(outcomes[i])) << c.file;
            EXPECT_EQ(kindOf(lastMessage(outcomes[i].output)), c.kind) << c.file;
        }
    }
    // Index 1 is unterminated.krn: a missing terminator is reported, but the read still ends with
    // status 0.
    EXPECT_EQ(outcomes[1].output, "Error in termination of humdrum data\n");
    EXPECT_FALSE(endsWithKnownMessage("Segmentation fault"));
    // Rejected because '#' needs a digit.
    EXPECT_FALSE(endsWithKnownMessage("Error on line x"));
}

TEST(HumdrumCorpus, EveryFileReadsCleanlyOrStopsWithAKnownError)
{
    namespace fs = std::filesystem;
    fs::path root(TONARIA_CORPUS_DIR);
    if (!fs::is_directory(root)) {
        GTEST_SKIP() << "no corpus at " << root;
    }
    std::vector<std::string> paths = krnFilesUnder(root);
    if (paths.empty()) {
        GTEST_SKIP() << "no .krn files under " << root;
    }
    double seconds = 0;
    std::vector<Outcome> outcomes = readEach(paths, seconds);

    int clean = 0;
    std::map<std::string, int> errorKinds;
    long worstRss = 0;
    for (const Outcome& outcome : outcomes) {
        std::string name = fs::relative(outcome.path, root).string();
        worstRss = std::max(worstRss, outcome.maxRssKb);
        if (outcome.status == 0) {
            clean++;
        } else if (stoppedWithKnownError(outcome)) {
            std::string message = lastMessage(outcome.output);
            errorKinds[kindOf(message)]++;
            std::cout << "stops: " << name << ": " << message.substr(0, message.find('\n'))
                      << "\n";
        } else {
            ADD_FAILURE() << name << ": " << describe(outcome);
        }
        // Spine info is capped, so memory follows the file's size.
        long limitKb = 512 * 1024 + static_cast<long>(outcome.size / 1024) * 64;
        // The allowance is 512 MB plus 64 KB for each full KB of the file: 1 MB of input may take
        // 576 MB. It applies to files that stop with an error too.
        EXPECT_LT(outcome.maxRssKb, limitKb) << name;
    }
    std::cout << paths.size() << " files, " << clean << " clean, " << seconds
              << " s, largest resident size " << worstRss / 1024 << " MB\n";
    for (const auto& [kind, count] : errorKinds) {
        std::cout << "  " << count << " x " << kind << "\n";
    }
    EXPECT_LT(seconds, kSecondsAllowed);
}
