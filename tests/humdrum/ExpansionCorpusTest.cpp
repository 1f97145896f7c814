/*
 * Runs the expansion code over a corpus of .krn files and holds the totals to fixed counts. After
 * a file is read, a scan of its tokens sorts it as a list file, a sign file or neither, and the
 * first two kinds go through expandForPerformance. List files may fail with one of the messages in
 * kListErrors; sign files may not fail, though they may come back unrepeated. The ThrowOnFailure
 * guard has to exist before the first read, because the catch blocks count on failures arriving as
 * FatalError.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "CorpusFiles.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/humdrum/Expansion.h"
#include "tonaria/humdrum/HumdrumFileBasic.h"
#include "tonaria/humdrum/Markings.h"

using namespace tonaria;

namespace {

std::vector<std::string> corpusFiles()
{
    // The environment variable takes precedence over the folder compiled in under the same name.
    // The name inside the quotes is not replaced by the macro, so the two do not collide.
    const char* dir = std::getenv("TONARIA_CORPUS_DIR");
    return testing_support::krnFilesUnder(dir != nullptr ? dir : TONARIA_CORPUS_DIR);
}

// Read token by token, so that a file whose lists are in error counts too.
bool hasExpansionList(const HumdrumFileBasic& file)
{
    for (int i = 0; i < file.getNumLines(); i++) {
        if (!file[i].isInterpretation()) {
            continue;
        }
        for (int f = 0; f < file[i].getFieldCount(); f++) {
            if (readExpansionList(file[i].getTokenView(f))) {
                return true;
            }
        }
    }
    return false;
}

bool hasRepeatSign(const HumdrumFileBasic& file)
{
    for (int i = 0; i < file.getNumLines(); i++) {
        if (!file[i].isMeasure()) {
            continue;
        }
        for (int f = 0; f < file[i].getFieldCount(); f++) {
            RepeatSign sign = repeatSignOf(file[i].getTokenView(f));
            // One field with a sign is enough here, whereas expansion asks for a majority of the
            // **kern fields. A file with a sign in a minority of its parts is therefore counted
            // but not played.
            if (sign.endsRepeat || sign.startsRepeat) {
                return true;
            }
        }
    }
    return false;
}

// The messages a list file may end with: the encoding slips the corpus has.
const std::regex kListErrors(
    "Error on line [0-9]+: the expansion list names section .*, which the file does not define|"
    "Error: no expansion list named .*|"
    "Error: section .* is defined twice, on lines [0-9]+ and [0-9]+|"
    "Error on line [0-9]+: two section labels, .* and .*|"
    "Error on line [0-9]+: different expansion lists, .* and .*|"
    "Error: .* cannot follow .*: their spine layouts differ");

// Every corpus file with a list expands or ends with one of the list
// errors; every file with repeat signs and no list expands.
TEST(ExpansionCorpus, ListsAndSigns)
{
    std::vector<std::string> files = corpusFiles();
    if (files.empty()) {
        GTEST_SKIP() << "no corpus at " << TONARIA_CORPUS_DIR;
    }
    ThrowOnFailure guard;
    int listFiles = 0;
    int listsExpanded = 0;
    int signFiles = 0;
    int signsExpanded = 0;
    std::vector<std::string> signsNotPlayed;
    for (const std::string& path : files) {
        HumdrumFileBasic file;
        try {
            file.read(path.c_str());
        } catch (const FatalError&) {
            continue;  // not readable at all: the reading tests cover these
        }
        if (hasExpansionList(file)) {
            listFiles++;
            try {
                Expansion expansion = expandForPerformance(file);
                EXPECT_EQ(expansion.source(), ExpansionSource::List) << path;
                listsExpanded++;
            } catch (const FatalError& e) {
                // regex_match needs the whole message to fit one alternative, and '.' does not
                // match a newline, so a known error with a further line after it fails the test.
                EXPECT_TRUE(std::regex_match(e.message(), kListErrors)) << path << ": " << e.message();
                std::cout << "does not expand: " << path << ": " << e.message() << '\n';
            }
        } else if (hasRepeatSign(file)) {
            signFiles++;
            try {
                Expansion expansion = expandForPerformance(file);
                if (expansion.source() == ExpansionSource::Signs) {
                    signsExpanded++;
                } else {
                    signsNotPlayed.push_back(path);
                }
            } catch (const FatalError& e) {
                ADD_FAILURE() << path << ": " << e.message();
            }
        }
    }
    for (const std::string& path : signsNotPlayed) {
        std::cout << "signs not played: " << path << '\n';
    }
    std::cout << listsExpanded << " of " << listFiles << " list files expand; " << signsExpanded
              << " of " << signFiles << " sign files play repeats\n";
    EXPECT_EQ(listFiles, 311);
    // Whole-number form of nine tenths: 286 * 10 = 2860 against 311 * 9 = 2799. The smallest count
    // that passes is 280.
    EXPECT_GE(listsExpanded * 10, listFiles * 9);
    EXPECT_EQ(listsExpanded, 286);
    EXPECT_EQ(signFiles, 176);
    EXPECT_EQ(signsExpanded, 162);
}

}  // namespace
