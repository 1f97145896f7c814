/*
 * Runs an external tool with --dynamics on the corpus files that have a **dynam spine and checks
 * the velocities it lists. The files are selected first; then two to eight threads claim them
 * through a shared atomic index, each spawning the tool and scanning what it wrote to that
 * thread's own temporary file. Failures are collected under a mutex and reported once the threads
 * have joined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CorpusFiles.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An exclusive-interpretation line with a **dynam spine.
bool hasDynamSpine(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("**", 0) != 0) {
            continue;
        }
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t')) {
            // With CRLF line ends getline leaves the '\r' on the last field of the line, hence the
            // second spelling.
            if (field == "**dynam" || field == "**dynam\r") {
                return true;
            }
        }
    }
    return false;
}

// Status of the tool run with --dynamics on file, standard output to out;
// -1 when it could not be run or did not exit.
int listWithDynamics(const std::string& file, const std::string& out)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string tool = KERNEVENTS_PATH;
    std::string option = "--dynamics";
    // argv takes mutable pointers, so the texts live in local strings that outlast the spawn; the
    // null pointer ends the list.
    std::vector<char*> argv = {tool.data(), option.data(), const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int raw = 0;
    // The order of the tests matters: after a failed spawn pid is not a child to wait for, and
    // waiting on -1 could reap one that belongs to another thread.
    if (rc != 0 || ::waitpid(pid, &raw, 0) != pid || !WIFEXITED(raw)) {
        return -1;
    }
    return WEXITSTATUS(raw);
}

// What is wrong with the velocities of a listing ("" when nothing): every
// NoteOn within 1-127, every NoteOff at 64. Counts the notes off 64.
std::string velocityFault(const std::string& listing, long long& marked)
{
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        bool on = line.rfind("NoteOn", 0) == 0;
        if (!on && line.rfind("NoteOff", 0) != 0) {
            continue;
        }
        std::size_t last = line.find_last_of(" \t");
        int velocity = std::stoi(line.substr(last + 1));
        // For a NoteOn 1 and 127 pass while 0 and 128 are faults; for a NoteOff 63 is already one.
        if (on ? velocity < 1 || velocity > 127 : velocity != 64) {
            return line;
        }
        // Adds to the caller's count, and only up to the first faulty line, where the function
        // returns.
        marked += on && velocity != 64 ? 1 : 0;
    }
    return "";
}

}  // namespace

// Every real score with **dynam spines lists with status 0 under
// --dynamics, with velocities a synthesizer can play.
TEST(DynamicsCorpus, EveryDynamFileListsWithPlayableVelocities)
{
    const fs::path corpus = TONARIA_CORPUS_DIR;
    if (!fs::is_directory(corpus)) {
        GTEST_SKIP() << "no corpus at " << corpus;
    }
    std::vector<std::string> files;
    for (const std::string& file : tonaria::testing_support::krnFilesUnder(corpus)) {
        if (hasDynamSpine(readFile(file))) {
            files.push_back(file);
        }
    }
    // Unlike a missing corpus, one without a single **dynam file fails the test: otherwise it
    // would pass having checked nothing.
    ASSERT_FALSE(files.empty());

    std::atomic<std::size_t> next{0};
    std::atomic<long long> marked{0};
    std::mutex lock;
    std::vector<std::string> failures;
    // The process id separates concurrent test runs, the worker number appended later separates
    // threads.
    const std::string base = ::testing::TempDir() + "kernevents_dynamics_" + std::to_string(::getpid());
    auto work = [&](unsigned worker) {
        const std::string out = base + "_" + std::to_string(worker) + ".out";
        // The atomic increment hands each index to exactly one thread; a thread stops at its first
        // index past the end.
        for (std::size_t n = next++; n < files.size(); n = next++) {
            const std::string& file = files[n];
            int status = listWithDynamics(file, out);
            long long notes = 0;
            // The listing is scanned only after status 0, as a failed run may have left it
            // incomplete.
            std::string fault = status == 0 ? velocityFault(readFile(out), notes) : "";
            marked += notes;
            if (status != 0 || !fault.empty()) {
                std::lock_guard<std::mutex> guard(lock);
                failures.push_back(fs::relative(file, corpus).string() + ": status " +
                                   std::to_string(status) + (fault.empty() ? "" : ", " + fault));
            }
        }
        std::remove(out.c_str());
    };
    // An unknown core count of 0 gives 2 threads, 6 gives 6 and 16 gives 8.
    const unsigned parallel = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < parallel; w++) {
        workers.emplace_back(work, w);
    }
    // After the joins no thread touches failures or marked, so both are read below without the
    // lock.
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::cout << files.size() << " files with **dynam spines, " << marked.load()
              << " notes at a velocity other than 64\n";
    for (const std::string& failure : failures) {
        ADD_FAILURE() << failure;
    }
}
