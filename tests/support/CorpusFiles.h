/*
 * Finds score files for tests by walking a folder tree and returning their paths as strings.
 */
#ifndef TONARIA_TESTS_CORPUSFILES_H
#define TONARIA_TESTS_CORPUSFILES_H

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tonaria::testing_support {

// Every .krn file below root, sorted; none when root is absent.
inline std::vector<std::string> krnFilesUnder(const std::filesystem::path& root)
{
    std::vector<std::string> paths;
    std::error_code error;
    // The error code overload keeps a missing root from throwing.
    if (!std::filesystem::is_directory(root, error)) {
        return paths;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".krn") {
            paths.push_back(entry.path().string());
        }
    }
    // Directory iteration has no specified order, so sorting keeps runs comparable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace tonaria::testing_support

#endif
