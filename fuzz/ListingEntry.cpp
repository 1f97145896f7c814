/*
 * Turns a block of bytes into one quiet run of the score pipeline: parse, rhythm analysis,
 * performance, then one output writer whose result is dropped. The first byte picks the options
 * and the rest is the score text, which must pass the size caps before parsing starts. During a
 * run, the standard streams and the fatal-failure mode are process-wide state, swapped by a guard
 * object and put back when it is destroyed. The outcome tells apart input skipped for its size,
 * input rejected by a fatal error and input written to the end.
 */
#include "ListingEntry.h"

#include <iostream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <utility>

#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/convert/ConversionTables.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/performance/CsvWriter.h"
#include "tonaria/performance/JsonWriter.h"
#include "tonaria/performance/ListingWriter.h"
#include "tonaria/performance/MidiWriter.h"
#include "tonaria/performance/OutputSink.h"
#include "tonaria/performance/Performance.h"

namespace fuzzing {

namespace {

// Accepts and drops every character, so printing costs only its formatting.
class NullBuffer : public std::streambuf {
protected:
    // not_eof turns an end-of-file argument into another value, so the stream never takes the
    // return value for a failure.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Sends std::cout (listing, messages on standard output) and std::cerr to
// the null buffer for one run, and makes fatal failures throw.
class Quiet {
public:
    // rdbuf returns the buffer it replaces, which is how the old ones are saved. sink_ must stay
    // declared before out_ and err_, since members are built in declaration order.
    Quiet()
        : out_(std::cout.rdbuf(&sink_)), err_(std::cerr.rdbuf(&sink_)), throws_(tonaria::fatalThrows())
    {
        tonaria::setFatalThrows(true);
    }
    ~Quiet()
    {
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
        std::cout.clear();
        std::cerr.clear();
        tonaria::setFatalThrows(throws_);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    NullBuffer sink_;
    std::streambuf* out_;
    std::streambuf* err_;
    bool throws_;
};

// Takes every piece and keeps none.
class DiscardingSink : public tonaria::OutputSink {
protected:
    void drain(const char*, std::size_t) override {}
};

bool withinCaps(std::string_view text)
{
    // Testing the size first bounds the scan below.
    if (text.size() > kMaxBytes)
        return false;
    // Both counts start at 1 because separators are counted: "a\tb\n" has two fields on its first
    // line and counts as two lines.
    std::size_t lines = 1, fields = 1;
    for (char c : text) {
        if (c == '\n') {
            if (++lines > kMaxLines)
                return false;
            fields = 1;
        } else if (c == '\t' && ++fields > kMaxFields) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* formatName(Format format)
{
    switch (format) {
    case Format::Listing:
        return "listing";
    case Format::Csv:
        return "csv";
    case Format::Tsv:
        return "tsv";
    case Format::Json:
        return "json";
    case Format::Midi:
        return "midi";
    }
    return "?";
}

// Bit 0 is expand, bit 1 is dynamics, and the remaining bits, modulo the table size, index
// kFormats. Byte 6 gives no expansion, dynamics on and index 1 % formats.
RunOptions optionsFromByte(std::uint8_t byte)
{
    constexpr unsigned formats = std::size(kFormats);
    return RunOptions{.expand = (byte & 1) != 0,
                      .dynamics = (byte & 2) != 0,
                      .format = kFormats[(byte >> 2) % formats]};
}

Outcome runPerformance(std::string_view text, const RunOptions& options, std::string* message)
{
    if (!withinCaps(text))
        return Outcome::Skipped;
    tonaria::initializeConversionTables();
    // Built before the try block, so it is still in force while the handler runs.
    Quiet quiet;
    try {
        std::istringstream input{std::string(text)};
        tonaria::HumdrumScore score;
        score.read(input);
        {
            // The analysis gets its own copy, gone before the performance starts; a fatal error
            // here already rejects the input.
            tonaria::HumdrumScore byMeter(score);
            byMeter.analyzeRhythm("", 0);
        }
        tonaria::PerformanceRequest request;
        request.expansion = options.expand ? tonaria::ExpansionChoice::Default : tonaria::ExpansionChoice::None;
        request.dynamics = options.dynamics;
        request.notes = options.format != Format::Listing;
        request.conductor = options.format == Format::Midi;
        request.listingOrder = options.format == Format::Listing;
        // score is moved from here and must not be read afterwards.
        const tonaria::Performance performance = tonaria::perform(std::move(score), request);
        DiscardingSink sink;
        switch (options.format) {
        case Format::Listing:
            tonaria::writeListing(performance, sink);
            break;
        case Format::Csv:
            tonaria::writeNoteTable(performance, tonaria::TableFormat::Csv, sink);
            break;
        case Format::Tsv:
            tonaria::writeNoteTable(performance, tonaria::TableFormat::Tsv, sink);
            break;
        case Format::Json:
            tonaria::writeJson(performance, "input", sink);
            break;
        case Format::Midi:
            tonaria::writeMidi(performance, sink);
            break;
        }
    } catch (const tonaria::FatalError& error) {
        if (message)
            *message = error.message();
        return Outcome::Rejected;
    }
    return Outcome::Listed;
}

// A single byte is still a run, with empty text. The text is a view into data, not a copy.
Outcome runFuzzInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return Outcome::Skipped;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    return runPerformance(text, optionsFromByte(data[0]));
}

}  // namespace fuzzing
