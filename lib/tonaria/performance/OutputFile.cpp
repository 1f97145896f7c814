#include "tonaria/performance/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tonaria/foundation/Fatal.h"

namespace tonaria {

namespace {

// Large chunks, so that the output sees few, big writes.
constexpr std::size_t CHUNK = std::size_t(1) << 20;

// Links followed before a chain counts as a loop, as the kernel counts them.
constexpr int MAX_LINKS = 40;

// The temporary file a signal must remove, if any: the tool writes one
// output at a time. Read by the signal handler, so a lock-free atomic.
std::atomic<const char*> pendingTemporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

void registerTemporary(const char* name) { pendingTemporary.store(name); }

void unregisterTemporary(const char* name)
{
    const char* expected = name;
    pendingTemporary.compare_exchange_strong(expected, nullptr);
}

// Only async-signal-safe calls: unlink(2), then the signal again with its
// default action (restored by SA_RESETHAND), which ends the process as the
// signal would have, so that the caller sees what happened.
extern "C" void removeTemporaryAndDie(int signal)
{
    int saved = errno;
    if (const char* name = pendingTemporary.load()) {
        ::unlink(name);
    }
    ::raise(signal);
    errno = saved;
}

// The folder part of a path, with its final slash ("" for a bare name).
std::string folderOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The mode a file created with open(2) would get.
mode_t creationMode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// What a link holds, or false (errno set).
bool readLink(const std::string& link, std::string& target)
{
    std::string text(256, '\0');
    while (true) {
        ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
        if (n < 0) {
            return false;
        }
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            target = std::move(text);
            return true;
        }
        text.resize(text.size() * 2);
    }
}

// Turns name into the end of its chain of symbolic links (a target that is
// not absolute is taken from the folder of its link), which need not exist:
// a dangling link names the file to create. 0, or why it cannot be followed.
int followLinks(std::string& name)
{
    for (int links = 0;; links++) {
        struct stat info;
        if (::lstat(name.c_str(), &info) != 0) {
            return errno == ENOENT ? 0 : errno;
        }
        if (!S_ISLNK(info.st_mode)) {
            return 0;
        }
        if (links == MAX_LINKS) {
            return ELOOP;
        }
        std::string target;
        if (!readLink(name, target)) {
            return errno;
        }
        name = !target.empty() && target.front() == '/' ? target : folderOf(name) + target;
    }
}

}  // namespace

void OutputFile::requireName(std::string_view path)
{
    // Standard output is chosen by "-" or by no name, never by an empty one.
    if (path.empty()) {
        tonaria::fatal(tonaria::Stream::Error, "Error: the output file name is empty");
    }
}

void OutputFile::removeTemporaryOnSignals()
{
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&action.sa_mask, signal);
    }
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // A signal ignored from the start (nohup, a background job of a
        // shell) stays ignored.
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signal, &action, nullptr);
    }
}

OutputFile::OutputFile(std::string what) : OutputSink(CHUNK), what_(std::move(what)) {}

OutputFile::OutputFile(std::string what, const std::string& path)
    : OutputSink(CHUNK), what_(std::move(what)), path_(path)
{
    requireName(path);
    struct stat existing;
    bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        openInPlace();
        return;
    }
    // A symbolic link stays a link: the file at the end of its chain is the
    // one replaced, or created when the link dangles (renaming over the link
    // would turn it into a plain file and leave its target as it was).
    destination_ = path;
    if (int error = followLinks(destination_)) {
        fail(error);
    }
    if (exists) {
        // A name that leads elsewhere than the chain of names does (a
        // descriptor of /proc, as /dev/stdout is, to a file since deleted)
        // is written in place, as a device is.
        struct stat reached;
        if (::stat(destination_.c_str(), &reached) != 0 || reached.st_dev != existing.st_dev ||
            reached.st_ino != existing.st_ino) {
            openInPlace();
            return;
        }
    }
    // The temporary file sits next to the target, so the rename stays on one
    // file system and is atomic; hidden, so a listing of the folder during the
    // run does not show it as a result. A target that cannot be created (its
    // folder is missing, or is /proc/self/fd when a dangling /dev/stdout
    // names a closed descriptor) fails here.
    std::size_t slash = destination_.rfind('/');
    std::string base = slash == std::string::npos ? destination_ : destination_.substr(slash + 1);
    temporary_ = folderOf(destination_) + "." + base + ".XXXXXX";
    // The signals wait while the file is made and its name registered: one
    // that came in between would leave the file behind.
    sigset_t interrupting;
    sigset_t previous;
    sigemptyset(&interrupting);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&interrupting, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &interrupting, &previous);
    fd_ = ::mkstemp(temporary_.data());
    const int made = errno;
    if (fd_ >= 0) {
        registerTemporary(temporary_.c_str());
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd_ < 0) {
        temporary_.clear();
        fail(made);
    }
    // mkstemp makes the file private; the result gets the mode of the file it
    // replaces, or that of any new file.
    mode_t mode = exists ? (existing.st_mode & 07777) : creationMode();
    if (::fchmod(fd_, mode) != 0) {
        fail(errno);
    }
}

void OutputFile::openInPlace()
{
    fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) {
        fail(errno);
    }
}

OutputFile::~OutputFile()
{
    // Only a run that did not finish gets here with the file open.
    if (fd_ >= 0) {
        ::close(fd_);
    }
    removeTemporary();
}

void OutputFile::removeTemporary()
{
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        unregisterTemporary(temporary_.c_str());
        temporary_.clear();
    }
}

void OutputFile::drain(const char* data, std::size_t size)
{
    if (path_.empty()) {
        errno = 0;
        std::cout.write(data, static_cast<std::streamsize>(size));
        if (!std::cout) {
            fail(errno);
        }
        return;
    }
    const char* p = data;
    std::size_t left = size;
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void OutputFile::finish()
{
    flush();
    if (path_.empty()) {
        errno = 0;
        std::cout.flush();
        if (!std::cout) {
            fail(errno);
        }
        return;
    }
    // No fsync: a full disk shows in write() on local file systems and in
    // close() on network ones, and a corpus run writes thousands of files;
    // surviving a power cut is not this tool's promise.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail(errno);
    }
    if (!temporary_.empty()) {
        if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
            fail(errno);
        }
        unregisterTemporary(temporary_.c_str());
        temporary_.clear();
    }
}

void OutputFile::fail(int error)
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    removeTemporary();
    if (path_.empty()) {
        if (error == EPIPE) {
            // Nobody is reading any more ("kernevents score.krn | head"):
            // nothing to report, but the output is not complete.
            tonaria::fatal(tonaria::Stream::Error, "");
        }
        tonaria::fatal(tonaria::Stream::Error, "Error: cannot write ", what_, " to standard output");
    }
    tonaria::fatalFromSystem(error, tonaria::Stream::Error,
                             "Error: cannot write " + what_ + " to " + path_ + ": " + std::strerror(error));
}

}  // namespace tonaria
