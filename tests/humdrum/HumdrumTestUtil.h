#ifndef TONARIA_TESTS_HUMDRUM_HUMDRUMTESTUTIL_H
#define TONARIA_TESTS_HUMDRUM_HUMDRUMTESTUTIL_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "humdrum/HumdrumFileBasic.h"

namespace humdrum_test {

// Removes the temporary files of this process when it ends.
class TempFiles {
public:
    ~TempFiles()
    {
        for (const std::string& path : paths_) {
            std::remove(path.c_str());
        }
    }
    void add(const std::string& path) { paths_.push_back(path); }

private:
    std::vector<std::string> paths_;
};

inline TempFiles& tempFiles()
{
    static TempFiles files;
    return files;
}

// A path in the test's temporary folder that does not exist yet.
inline std::string freshPath(const std::string& stem)
{
    static int counter = 0;
    std::string path = ::testing::TempDir() + "humdrum_" + std::to_string(::getpid()) + "_" +
                       std::to_string(counter++) + "_" + stem;
    std::remove(path.c_str());
    tempFiles().add(path);
    return path;
}

inline std::string writeTemp(const std::string& stem, const std::string& content)
{
    std::string path = freshPath(stem);
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
}

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
