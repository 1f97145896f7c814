#ifndef TONARIA_TESTS_ANALYSISTESTUTIL_H
#define TONARIA_TESTS_ANALYSISTESTUTIL_H

#include <initializer_list>
#include <sstream>
#include <string>

#include "tonaria/analysis/HumdrumScore.h"

namespace tonaria::testing_support {

// Reads the lines (fields separated by tabs) as a file would be read.
inline void readScoreLines(HumdrumScore& score, std::initializer_list<const char*> lines)
{
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += '\n';
    }
    std::istringstream input(text);
    score.read(input);
}

}  // namespace tonaria::testing_support

#endif
