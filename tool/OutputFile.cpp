#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tonaria/foundation/Fatal.h"

namespace kernevents {

namespace {

// Large chunks, so that the output sees few, big writes.
constexpr std::size_t CHUNK = std::size_t(1) << 20;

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

}  // namespace

OutputFile::OutputFile(std::string what) : OutputSink(CHUNK), what_(std::move(what)) {}

OutputFile::OutputFile(std::string what, const std::string& path)
    : OutputSink(CHUNK), what_(std::move(what)), path_(path)
{
    struct stat existing;
    bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) {
            fail(errno);
        }
        return;
    }
    // A symbolic link to a file stays a link: the file it points to is the
    // one replaced (renaming over the link would turn it into a plain file
    // and leave its target as it was).
    destination_ = path;
    struct stat link;
    if (exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        if (resolved) {
            destination_ = resolved.get();
        }
    }
    // The temporary file sits next to the target, so the rename stays on one
    // file system and is atomic; hidden, so a listing of the folder during the
    // run does not show it as a result.
    std::size_t slash = destination_.rfind('/');
    std::string base = slash == std::string::npos ? destination_ : destination_.substr(slash + 1);
    temporary_ = folderOf(destination_) + "." + base + ".XXXXXX";
    fd_ = ::mkstemp(temporary_.data());
    if (fd_ < 0) {
        temporary_.clear();
        fail(errno);
    }
    // mkstemp makes the file private; the result gets the mode of the file it
    // replaces, or that of any new file.
    mode_t mode = exists ? (existing.st_mode & 07777) : creationMode();
    if (::fchmod(fd_, mode) != 0) {
        fail(errno);
    }
}

OutputFile::~OutputFile()
{
    // Only a run that did not finish gets here with the file open.
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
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
        temporary_.clear();
    }
}

void OutputFile::fail(int error)
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    if (path_.empty()) {
        if (error == EPIPE) {
            // Nobody is reading any more ("kernevents score.krn | head"):
            // nothing to report, but the output is not complete.
            tonaria::fatal(tonaria::Stream::Error, "");
        }
        tonaria::fatal(tonaria::Stream::Error, "Error: cannot write ", what_, " to standard output");
    }
    tonaria::fatal(tonaria::Stream::Error, "Error: cannot write ", what_, " to ", path_, ": ",
                   std::strerror(error));
}

}  // namespace kernevents
