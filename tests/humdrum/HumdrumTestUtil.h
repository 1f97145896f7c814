#ifndef TONARIA_TESTS_HUMDRUM_HUMDRUMTESTUTIL_H
#define TONARIA_TESTS_HUMDRUM_HUMDRUMTESTUTIL_H

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "TestFiles.h"
#include "tonaria/humdrum/HumdrumFileBasic.h"

namespace humdrum_test {

using tonaria::testing_support::readFile;
using tonaria::testing_support::tempPath;
using tonaria::testing_support::writeTemp;

// The file read (and analysed) from a text, as read(stream) reads it.
inline tonaria::HumdrumFileBasic fromText(const std::string& text)
{
    std::istringstream in(text);
    tonaria::HumdrumFileBasic file;
    file.read(in);
    return file;
}

// Collects what goes to standard output while it lives.
class CaptureOutput {
public:
    CaptureOutput() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~CaptureOutput() { std::cout.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* old_;
};

}  // namespace humdrum_test

#endif
