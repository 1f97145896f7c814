#ifndef TONARIA_TESTS_TESTFILES_H
#define TONARIA_TESTS_TESTFILES_H

// Files for tests: reading one whole, writing one, and temporary scores.
// Needs nothing but the standard library, so the standalone test programs
// (hostile inputs, replay) use it as well as the GoogleTest suites.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace tonaria::testing_support {

// The bytes of a file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes text as it is (no line-end translation); false when it fails.
inline bool writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return !out.fail();
}

namespace detail {

// Temporary files of this process, removed when it ends. A forked child
// that exits normally must not remove its parent's files, hence the owner.
class TempRegistry {
public:
    ~TempRegistry()
    {
        if (::getpid() != owner_) {
            return;
        }
        std::error_code ignored;
        for (const std::string& path : paths_) {
            std::filesystem::remove_all(path, ignored);
        }
    }
    void add(const std::string& path) { paths_.push_back(path); }

private:
    pid_t owner_ = ::getpid();
    std::vector<std::string> paths_;
};

inline TempRegistry& tempRegistry()
{
    static TempRegistry registry;
    return registry;
}

}  // namespace detail

// A path in the temporary folder that nothing uses yet, ending in stem;
// whatever is made there is removed when the process ends. The process id
// keeps test programs running in parallel off each other's files.
inline std::string tempPath(const std::string& stem)
{
    static int counter = 0;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        folder = "/tmp";
    }
    std::string path = (folder / ("tonaria_" + std::to_string(::getpid()) + "_" +
                                  std::to_string(counter++) + "_" + stem))
                           .string();
    std::filesystem::remove_all(path, error);
    detail::tempRegistry().add(path);
    return path;
}

// A temporary file holding text (a score, usually); its path.
inline std::string writeTemp(const std::string& text, const std::string& stem = "score.krn")
{
    std::string path = tempPath(stem);
    writeFile(path, text);
    return path;
}

}  // namespace tonaria::testing_support

#endif
