/*
 * Checks the caps on the raw bytes first, so an oversized input never reaches the parser. A guard
 * object then silences the standard streams and makes fatal errors throw for the rest of the call.
 * The catch block turns such an error into a result, and the guard's destructor restores streams
 * and error mode on return.
 */
#include "ListingEntry.h"

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string_view>

#include "EventExtraction.h"
#include "EventRecord.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/convert/ConversionTables.h"
#include "tonaria/foundation/DynArray.h"
#include "tonaria/foundation/Fatal.h"

namespace fuzzing {

namespace {

// Accepts and drops every character, so printing costs only its formatting.
class NullBuffer : public std::streambuf {
protected:
    // Returning eof would set badbit, and the stream would skip all later formatting; not_eof
    // gives a success value even when c is eof.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Sends std::cout (listing, messages on standard output) and std::cerr to
// the null buffer for one run, and makes fatal failures throw.
class Quiet {
public:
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
    // Must stay declared before out_ and err_: their initialisers install it with rdbuf, which
    // returns the replaced buffer to be saved.
    NullBuffer sink_;
    std::streambuf* out_;
    std::streambuf* err_;
    bool throws_;
};

bool withinCaps(std::string_view text)
{
    if (text.size() > kMaxBytes)
        return false;
    // Separators are counted, so both start at 1: "a\tb" has two fields. A final newline also
    // opens a line, so 20000 terminated lines already exceed a cap of 20000.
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

Outcome runListing(const std::uint8_t* data, std::size_t size, std::string* message)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!withinCaps(text))
        return Outcome::Skipped;
    tonaria::initializeConversionTables();
    Quiet quiet;
    // Numbering starts afresh for every input, as in a run of the tool.
    kernevents::eventCounter = 0;
    try {
        std::istringstream input{std::string(text)};
        tonaria::HumdrumScore score;
        score.read(input);
        score.analyzeRhythm("4", 0);
        score.analyzeRhythm("", 0);
        tonaria::DynArray<kernevents::EventRecord> events;
        events.setGrowth(4096);
        events.allowGrowth(true);
        kernevents::extractEvents(score, events);
        kernevents::printEvents(events);
    } catch (const tonaria::FatalError& error) {
        if (message)
            *message = error.message();
        return Outcome::Rejected;
    }
    return Outcome::Listed;
}

}  // namespace fuzzing
