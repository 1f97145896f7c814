/*
 * Checks where warnings go: to the stream they name, or to a sink installed for the current thread
 * by a WarningsTo guard. Streams captures what reaches the standard streams, while into() builds
 * sinks that record in a vector, so each test can compare both sides.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tonaria/foundation/Fatal.h"

namespace {

using tonaria::Stream;

// Sends std::cout and std::cerr to strings for the lifetime of the object.
class Streams {
public:
    Streams() : out_(std::cout.rdbuf(outText_.rdbuf())), err_(std::cerr.rdbuf(errText_.rdbuf())) {}
    // Runs before the string streams are destroyed, so std::cout and std::cerr are never left
    // pointing at dead buffers.
    ~Streams()
    {
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
    }
    std::string out() const { return outText_.str(); }
    std::string err() const { return errText_.str(); }

private:
    // The string streams must stay declared before the saved pointers: members are initialised in
    // this order, and the constructor uses their buffers to initialise out_ and err_.
    std::ostringstream outText_;
    std::ostringstream errText_;
    std::streambuf* out_;
    std::streambuf* err_;
};

using Received = std::vector<std::pair<Stream, std::string>>;

// The sink holds a reference, so the vector must outlive it. The text is copied into a string, as
// a view may not outlast the call.
tonaria::WarningSink into(Received& received)
{
    return [&received](Stream stream, std::string_view message) { received.emplace_back(stream, message); };
}

}  // namespace

TEST(Warnings, WithoutASinkEachGoesToItsOwnStreamWithAnEndOfLine)
{
    Streams streams;
    tonaria::warn(Stream::Output, "Error on line ", 3, ": nonexclusive");
    tonaria::warn(Stream::Error, "unknown mode: ", 9);
    EXPECT_EQ(streams.out(), "Error on line 3: nonexclusive\n");
    EXPECT_EQ(streams.err(), "unknown mode: 9\n");
}

// A sink takes every warning of its thread and nothing is written; guards
// nest, each putting back what it found; other threads keep their own.
TEST(Warnings, ASinkTakesTheThreadsWarningsUntilItsGuardGoes)
{
    Streams streams;
    Received outer;
    Received inner;
    {
        tonaria::WarningsTo first(into(outer));
        tonaria::warn(Stream::Output, "one");
        {
            tonaria::WarningsTo second(into(inner));
            tonaria::warn(Stream::Error, "two");
            // Started while both guards are alive, yet its warning must reach std::cerr, since
            // sinks belong to a thread.
            std::thread other([] { tonaria::warn(Stream::Error, "elsewhere"); });
            other.join();
        }
        tonaria::warn(Stream::Error, "three");
    }
    tonaria::warn(Stream::Output, "four");
    EXPECT_EQ(outer, (Received{{Stream::Output, "one"}, {Stream::Error, "three"}}));
    EXPECT_EQ(inner, (Received{{Stream::Error, "two"}}));
    EXPECT_EQ(streams.err(), "elsewhere\n");
    EXPECT_EQ(streams.out(), "four\n");
}
