/*
 * Supplies benchmark input in two ways: note tokens gathered from a folder of .krn files, and a
 * generated score kept in the temporary directory. For the tokens, the files are sorted and read
 * one after another, with one flag per tab-separated field telling whether that field is **kern.
 * Interpretation lines rewrite the flags for the lines after them, so a file has to be processed
 * strictly from top to bottom.
 */
#include "CorpusTokens.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace bench {

namespace {

// The pieces are views into `text`, which must outlive them. Empty pieces are kept so that field
// positions stay true: "a\t\tb" gives three, and an empty text gives one.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find(separator, from);
        pieces.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            return pieces;
        from = at + 1;
    }
}

// Follows which fields are **kern across spine-path changes.
bool followPaths(const std::vector<std::string_view>& fields, std::vector<bool>& kern)
{
    // Built apart from `kern`, whose old positions are still being read; a split or join shifts
    // every later field.
    std::vector<bool> next;
    std::size_t i = 0;
    while (i < fields.size()) {
        if (i >= kern.size())
            return false;
        std::string_view f = fields[i];
        if (f == "*^") {
            next.push_back(kern[i]);
            next.push_back(kern[i]);
            ++i;
        } else if (f == "*-") {
            ++i;
        } else if (f == "*+") {
            // The added spine starts as not **kern; a later "**" field in its column settles its
            // type.
            next.push_back(kern[i]);
            next.push_back(false);
            ++i;
        } else if (f == "*x" && i + 1 < fields.size()) {
            // Both fields are consumed together, so flags true, false become false, true.
            next.push_back(kern[i + 1]);
            next.push_back(kern[i]);
            i += 2;
        } else if (f == "*v") {
            std::size_t r = i;
            while (r < fields.size() && fields[r] == "*v")
                ++r;
            next.push_back(kern[i]);
            i = r;
        } else {
            next.push_back(f.substr(0, 2) == "**" ? f == "**kern" : kern[i]);
            ++i;
        }
    }
    kern = std::move(next);
    return true;
}

void collect(const std::filesystem::path& file, std::vector<std::string>& tokens)
{
    std::ifstream in(file);
    std::string line;
    std::vector<bool> kern;
    bool open = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Global comments and reference records span all spines, so they must be skipped before
        // the field count is checked.
        if (line.empty() || line.rfind("!!", 0) == 0)
            continue;
        std::vector<std::string_view> fields = split(line, '\t');
        if (!open) {
            if (line.rfind("**", 0) != 0)
                return;
            kern.clear();
            for (std::string_view f : fields)
                kern.push_back(f == "**kern");
            open = true;
            continue;
        }
        // Equal counts keep the kern[i] lookups below in range.
        if (fields.size() != kern.size())
            return;
        if (line[0] == '*') {
            if (!followPaths(fields, kern))
                return;
            // Once every spine has ended with "*-", the next line must open a new set with "**".
            open = !kern.empty();
            continue;
        }
        if (line[0] == '=' || line[0] == '!')
            continue;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!kern[i] || fields[i] == ".")
                continue;
            for (std::string_view note : split(fields[i], ' '))
                if (!note.empty())
                    tokens.emplace_back(note);
        }
    }
}

}  // namespace

std::vector<std::string> kernNoteTokens(const std::string& folder)
{
    std::vector<std::string> tokens;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return tokens;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().extension() == ".krn")
            files.push_back(entry.path());
    // Directory order is unspecified; sorting makes the token order repeatable.
    std::sort(files.begin(), files.end());
    for (const auto& file : files)
        collect(file, tokens);
    return tokens;
}

std::string generatedScore(long lines, int spines, unsigned seed)
{
    std::filesystem::path name = std::filesystem::temp_directory_path() /
                                 ("tonaria-bench-" + std::to_string(lines) + "-" + std::to_string(spines) +
                                  "-" + std::to_string(seed) + ".krn");
    std::error_code error;
    // The name holds all three parameters, so an earlier run's file is reused without calling
    // genscore.
    if (std::filesystem::exists(name, error))
        return name.string();
    // Renaming only after success keeps an interrupted run from leaving a partial score under the
    // reusable name.
    std::string partial = name.string() + ".part";
    std::string command = std::string(GENSCORE_PATH) + " --seed " + std::to_string(seed) + " --spines " +
                          std::to_string(spines) + " --lines " + std::to_string(lines) + " -o '" + partial + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    std::filesystem::rename(partial, name, error);
    return error ? std::string() : name.string();
}

}  // namespace bench
