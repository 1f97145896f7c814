#include "tonaria/humdrum/HumdrumFileBasic.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "tonaria/foundation/ExInterpTable.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/humdrum/LineSplitter.h"
#include "tonaria/humdrum/SpineInfo.h"
#include "tonaria/humdrum/SpinePaths.h"

namespace tonaria {

namespace {

[[noreturn]] void pathParsingError()
{
    fatal(Stream::Output, "Error in HumdrumFileBasic path parsing");
}

// The number of an interpretation name, registering names never met.
int lookUpOrRegister(const char* name)
{
    return exclusiveInterpretations().numberOrRegister(name);
}

// A working-list entry for a new info string, kept to its first
// SPINE_INFO_MAX_LENGTH characters. Its primary track and track value are
// read from the text only while it holds the spine's whole history (exact:
// on entry, whether the infos it is built from do; on return, whether it
// does). A cut text may end inside the track number ("(((1" of "(((10)b"),
// so after a cut they are those of the spine it came from, which splits and
// joins keep: only an info as short as "1" changes its value when split.
SpineField makeEntry(std::string text, const SpineField& origin, bool& exact)
{
    if (text.size() > static_cast<size_t>(SPINE_INFO_MAX_LENGTH)) {
        text.resize(SPINE_INFO_MAX_LENGTH);
        exact = false;
    }
    SpineField entry;
    if (exact) {
        entry.primaryTrack = primaryTrackOf(text);
        entry.trackValue = trackValueOf(text);
    } else {
        entry.primaryTrack = origin.primaryTrack;
        entry.trackValue = origin.trackValue;
    }
    entry.info = std::make_shared<const std::string>(std::move(text));
    return entry;
}

SpineField newTrackEntry(int track)
{
    SpineField entry;
    entry.info = std::make_shared<const std::string>(std::to_string(track));
    entry.primaryTrack = track;
    entry.trackValue = track;
    return entry;
}

const std::string& infoText(const SpineField& field)
{
    static const std::string empty;
    return field.info ? *field.info : empty;
}

SpineField splitEntry(const SpineField& spine, char side, bool& exact)
{
    const std::string& info = infoText(spine);
    std::string text;
    text.reserve(info.size() + 3);
    text += '(';
    text += info;
    text += ')';
    text += side;
    return makeEntry(std::move(text), spine, exact);
}

// The infos of a run of joined spines, joined with spaces. Two halves of
// one split ("(X)a (X)b") become X again.
SpineField joinEntry(const SpineField* spines, int count, bool& exact)
{
    std::string text;
    for (int i = 0; i < count; i++) {
        if (i > 0) {
            text += ' ';
        }
        text += infoText(spines[i]);
    }
    size_t space = text.find(' ');
    if (space != std::string::npos && text.find(' ', space + 1) == std::string::npos) {
        std::string_view whole(text);
        std::string_view a = whole.substr(0, space);
        std::string_view b = whole.substr(space + 1);
        if (!a.empty()) {
            a.remove_prefix(1);
        }
        if (!b.empty()) {
            b.remove_prefix(1);
        }
        if (a.size() > 2 && b.size() > 2) {
            a.remove_suffix(2);
            b.remove_suffix(2);
            if (a == b) {
                return makeEntry(std::string(a), spines[0], exact);
            }
        }
    }
    return makeEntry(std::move(text), spines[0], exact);
}

}  // namespace

HumdrumFileBasic::HumdrumFileBasic() = default;

HumdrumFileBasic::HumdrumFileBasic(const char* fileName)
{
    if (!readFile(fileName, true)) {
        fatal(Stream::Error, "Error: cannot open file: ", fileName);
    }
    analyzeSpines();
    analyzeNullTokens();
}

HumdrumFileBasic::HumdrumFileBasic(const HumdrumFileBasic& other)
    : maxTracks(other.maxTracks), trackNames(other.trackNames)
{
    for (const HumdrumLine& line : other.lines) {
        addLine(line);
    }
}

HumdrumFileBasic::HumdrumFileBasic(HumdrumFileBasic&& other) noexcept = default;

HumdrumFileBasic& HumdrumFileBasic::operator=(const HumdrumFileBasic& other)
{
    if (this != &other) {
        HumdrumFileBasic copy(other);
        *this = std::move(copy);
    }
    return *this;
}

HumdrumFileBasic& HumdrumFileBasic::operator=(HumdrumFileBasic&& other) noexcept = default;

HumdrumFileBasic::~HumdrumFileBasic() = default;

void HumdrumFileBasic::read(const char* fileName)
{
    clear();
    if (!readFile(fileName, false)) {
        fatal(Stream::Error, "Error: could not open file: ", fileName);
    }
    analyzeSpines();
    analyzeNullTokens();
}

void HumdrumFileBasic::read(std::istream& input)
{
    readStream(input);
    analyzeSpines();
    analyzeNullTokens();
}

void HumdrumFileBasic::readString(std::string_view text)
{
    clear();
    LineSplitter::split(text, false, [this](std::string_view line) { addLine(line); });
    analyzeSpines();
    analyzeNullTokens();
}

bool HumdrumFileBasic::readFile(const char* fileName, bool keepFinalEmpty)
{
    std::ifstream input(fileName, std::ios::in | std::ios::binary);
    if (!input.is_open()) {
        return false;
    }
    // A directory opens like a file on Linux and fails at the first read;
    // that, like any read error, means the file could not be read.
    try {
        readLines(input, keepFinalEmpty);
    } catch (const std::ios_base::failure&) {
        return false;
    }
    return true;
}

void HumdrumFileBasic::readStream(std::istream& input)
{
    // Standard input is named as such, whichever stream object reads it.
    const bool standardInput = input.rdbuf() == std::cin.rdbuf();
    const char* name = standardInput ? "standard input" : "the stream";
    if (input.fail()) {
        // A file stream that did not open, or one whose last read failed:
        // reading on would give an empty score and hide the failure.
        fatal(Stream::Error, "Error: cannot read ", name,
              ": it has already failed (not opened, or an earlier read failed)");
    }
    // Standard input read through stdio ends a failed read as if the input
    // had ended and keeps the error in its flag; a file buffer throws.
    if (standardInput) {
        std::clearerr(stdin);
    }
    // The stream is left bad, also when its exception mask would make that
    // throw: the failure is reported here, through fatal().
    auto markBad = [&input] {
        try {
            input.setstate(std::ios::badbit);
        } catch (const std::ios_base::failure&) {
        }
    };
    errno = 0;
    LineSplitter splitter(false, [this](std::string_view text) { addLine(text); });
    try {
        splitter.feed(*input.rdbuf());
    } catch (const std::ios_base::failure& failure) {
        markBad();
        const std::error_category& category = failure.code().category();
        bool fromSystem = category == std::generic_category() || category == std::system_category();
        fatal(Stream::Error, "Error: cannot read ", name, ": ",
              fromSystem ? failure.code().message() : std::string(failure.what()));
    }
    if (standardInput && std::ferror(stdin)) {
        int error = errno != 0 ? errno : EIO;
        markBad();
        fatal(Stream::Error, "Error: cannot read standard input: ", std::strerror(error));
    }
    splitter.finish();
    input.setstate(std::ios::eofbit);
}

void HumdrumFileBasic::readLines(std::istream& input, bool keepFinalEmpty)
{
    std::streambuf* buffer = input.rdbuf();
    if (buffer == nullptr) {
        return;
    }
    LineSplitter::split(*buffer, keepFinalEmpty, [this](std::string_view text) { addLine(text); });
    input.setstate(std::ios::eofbit);
}

int HumdrumFileBasic::predictSpineCount(const HumdrumLine& line)
{
    return spineCountAfter(line);
}

namespace detail {

// The spines in effect while a file's spines are analysed, one entry per
// spine in field order; rows are snapshots of it shared by every line
// until the next change.
class SpineTracker {
public:
    explicit SpineTracker(std::vector<std::string>& names) : trackNames(names) {}

    // The first interpretation line of a set of spines: a track per field.
    void open(HumdrumLine& line, int lineNumber)
    {
        if (!line.hasExclusiveInterpretation()) {
            fatal(Stream::Output, "Error on line ", lineNumber,
                  " of file: No starting exclusive interpretation");
        }
        if (!working.empty()) {
            fatal(Stream::Output, "Error on line ", lineNumber);
        }
        for (int f = 0; f < line.getFieldCount(); f++) {
            const char* token = line.getToken(f);
            if (!isExclusiveInterpretation(token)) {
                warn(Stream::Output, "Error on line ", lineNumber, ": nonexclusive");
            }
            trackNames.emplace_back(token);
            int track = ++trackCounter;
            working.push_back(newTrackEntry(track));
            whole.push_back(1);
            if (static_cast<int>(trackInterp.size()) != track) {
                fatal(Stream::Output, "Error in exclusive interpretation allocation");
            }
            int number = lookUpOrRegister(token);
            trackInterp.push_back(number);
        }
        row.reset();
        assignRow(line, lineNumber);
    }

    // Gives the line the current spines: the shared row, or infos of its
    // own when its field count does not match them.
    void assignRow(HumdrumLine& line, int lineNumber)
    {
        if (line.getFieldCount() != static_cast<int>(working.size())) {
            std::vector<const char*> strings;
            for (const SpineField& entry : working) {
                strings.push_back(infoText(entry).c_str());
            }
            line.setSpineInfo(strings.data(), static_cast<int>(strings.size()), lineNumber);
            return;
        }
        if (!row) {
            row = std::make_shared<SpineRow>(working);
            rows.push_back(row);
        }
        line.setSpineRow(row);
    }

    // The spines after a line of path indicators or new interpretations.
    void follow(const HumdrumLine& line, int predicted, int lineNumber)
    {
        SpineRow next;
        std::vector<char> nextWhole;
        next.reserve(static_cast<size_t>(predicted > 0 ? predicted : 0));
        nextWhole.reserve(next.capacity());
        auto keep = [&](int from) {
            next.push_back(working[static_cast<size_t>(from)]);
            nextWhole.push_back(whole[static_cast<size_t>(from)]);
        };
        auto add = [&](SpineField entry, bool exact) {
            next.push_back(std::move(entry));
            nextWhole.push_back(exact);
        };
        forEachSpinePath(line, Exchanges::Paired, [&](const SpinePathStep& step) {
            const int i = step.field;
            switch (step.path) {
            case SpinePath::Split:
                for (char side : {'a', 'b'}) {
                    bool exact = whole[static_cast<size_t>(i)] != 0;
                    SpineField entry = splitEntry(working[static_cast<size_t>(i)], side, exact);
                    add(std::move(entry), exact);
                }
                break;
            case SpinePath::End:
                break;
            case SpinePath::Add:
                keep(i);
                add(newTrackEntry(++trackCounter), true);
                break;
            case SpinePath::Exchange:
                if (step.width < 2) {
                    unpairedExchange(lineNumber);
                }
                keep(i + 1);
                keep(i);
                break;
            case SpinePath::Join: {
                bool exact = std::all_of(whole.begin() + i, whole.begin() + i + step.width,
                                         [](char w) { return w != 0; });
                SpineField entry = joinEntry(&working[static_cast<size_t>(i)], step.width, exact);
                add(std::move(entry), exact);
                break;
            }
            case SpinePath::Begin:
                // The interpretation of the track a "*+" added.
                if (static_cast<int>(trackInterp.size()) != trackCounter) {
                    fatal(Stream::Output, "Error in exclusive interpretation allocation");
                }
                trackInterp.push_back(lookUpOrRegister(line.getToken(i)));
                trackNames.emplace_back(line.getTokenView(i));
                keep(i);
                break;
            case SpinePath::Keep:
                keep(i);
                break;
            }
        });
        if (static_cast<int>(next.size()) != predicted ||
            line.getFieldCount() != static_cast<int>(working.size())) {
            pathParsingError();
        }
        working = std::move(next);
        whole = std::move(nextWhole);
        row.reset();
    }

    // Every field takes the interpretation of its primary track; a track
    // added by "*+" that never got its "**" field stays "**unknown".
    // Returns the number of tracks.
    int finish()
    {
        for (const std::shared_ptr<SpineRow>& each : rows) {
            for (SpineField& field : *each) {
                int track = field.primaryTrack;
                field.exInterp = track >= 0 && track < static_cast<int>(trackInterp.size())
                                     ? trackInterp[static_cast<size_t>(track)]
                                     : 0;
            }
        }
        return trackCounter;
    }

private:
    std::vector<std::string>& trackNames;
    SpineRow working;
    // Per working entry: its info is the spine's whole history, not cut.
    std::vector<char> whole;
    std::shared_ptr<SpineRow> row;
    std::vector<std::shared_ptr<SpineRow>> rows;
    // Entry t: interpretation number of track t (0 is a placeholder).
    std::vector<int> trackInterp{0};
    int trackCounter = 0;
};

}  // namespace detail

namespace {

// The lines read so far are shown before the message, as a warning, where
// the failure ends the program; a caught failure carries the message only.
[[noreturn]] void noStartingInterpretation(const std::deque<HumdrumLine>& lines, int lineNumber)
{
    if (!fatalThrows() && !lines.empty()) {
        std::string echo;
        bool first = true;
        for (const HumdrumLine& each : lines) {
            if (!first) {
                echo += '\n';
            }
            first = false;
            echo += each.getLine();
        }
        warn(Stream::Output, std::string_view(echo));
    }
    fatal(Stream::Output, "Error on line ", lineNumber, " of data: no starting interpretation");
}

// The next spine line after line index must have the predicted number of
// fields.
void checkPrediction(const std::deque<HumdrumLine>& lines, int index, int predicted)
{
    const int count = static_cast<int>(lines.size());
    int k = index + 1;
    while (k < count && !isSpineLineType(lines[static_cast<size_t>(k)].getType())) {
        k++;
    }
    if (k < count) {
        int actual = lines[static_cast<size_t>(k)].getFieldCount();
        if (actual != predicted) {
            fatal(Stream::Output, "Error on line ", k + 1,
                  ": spine count does not match: prediction = ", predicted, " actual = ", actual);
        }
    } else {
        warn(Stream::Output, "Error in termination of humdrum data");
    }
}

}  // namespace

void HumdrumFileBasic::analyzeSpines()
{
    trackNames.clear();
    detail::SpineTracker spines(trackNames);
    int spineCount = 0;
    bool open = false;
    int count = getNumLines();
    for (int i = 0; i < count; i++) {
        HumdrumLine& line = lines[static_cast<size_t>(i)];
        int j = i + 1;
        line.setLineNumber(j);
        int type = line.getType();
        if (type == LINE_DATA || type == LINE_MEASURE || type == LINE_LOCAL_COMMENT) {
            if (!open) {
                noStartingInterpretation(lines, j);
            }
            spines.assignRow(line, j);
            spineCount = line.getFieldCount();
            line.setSpineCount(spineCount);
        } else if (type == LINE_INTERPRETATION && !open) {
            spineCount = line.getFieldCount();
            open = true;
            spines.open(line, j);
            line.setSpineCount(line.getFieldCount());
        } else if (type == LINE_INTERPRETATION &&
                   (line.hasExclusiveInterpretation() || line.hasPathIndicator())) {
            int predicted = predictSpineCount(line);
            line.setSpineCount(line.getFieldCount());
            spineCount = predicted;
            // After a line that ends every spine the next set starts afresh,
            // with a field count of its own.
            if (predicted != 0) {
                checkPrediction(lines, i, predicted);
            }
            spines.assignRow(line, j);
            spines.follow(line, predicted, j);
            if (predicted == 0) {
                open = false;
            }
        } else if (type == LINE_INTERPRETATION) {
            spines.assignRow(line, j);
            line.setSpineCount(line.getFieldCount());
        } else {
            line.setSpineCount(spineCount);
        }
    }
    maxTracks = spines.finish();
}

void HumdrumFileBasic::analyzeNullTokens()
{
    // Per spine: where its latest non-null data token is.
    std::vector<int> lastLine;
    std::vector<int> lastField;
    int pending = 0;

    auto rearrange = [&](const HumdrumLine& line, int predicted) {
        std::vector<int> nextLine;
        std::vector<int> nextField;
        nextLine.reserve(static_cast<size_t>(predicted > 0 ? predicted : 0));
        nextField.reserve(nextLine.capacity());
        auto keep = [&](int from) {
            bool known = from < static_cast<int>(lastLine.size());
            nextLine.push_back(known ? lastLine[static_cast<size_t>(from)] : -1);
            nextField.push_back(known ? lastField[static_cast<size_t>(from)] : -1);
        };
        auto fresh = [&]() {
            nextLine.push_back(-1);
            nextField.push_back(-1);
        };
        forEachSpinePath(line, Exchanges::Paired, [&](const SpinePathStep& step) {
            const int i = step.field;
            switch (step.path) {
            case SpinePath::Split:
                keep(i);
                keep(i);
                break;
            case SpinePath::End:
                break;
            case SpinePath::Add:
                keep(i);
                fresh();
                break;
            case SpinePath::Exchange:
                if (step.width < 2) {
                    unpairedExchange(line.getLineNumber());
                }
                keep(i + 1);
                keep(i);
                break;
            case SpinePath::Join:
                keep(i + step.width - 1);
                break;
            case SpinePath::Begin:
                fresh();
                break;
            case SpinePath::Keep:
                keep(i);
                break;
            }
        });
        if (static_cast<int>(nextLine.size()) != predicted ||
            line.getFieldCount() != static_cast<int>(lastLine.size())) {
            pathParsingError();
        }
        lastLine = std::move(nextLine);
        lastField = std::move(nextField);
    };

    int count = getNumLines();
    auto here = lines.begin();
    for (int i = 0; i < count; i++, ++here) {
        HumdrumLine& line = *here;
        int n = line.getFieldCount();
        if (n > 0 && isExclusiveInterpretation(line.getTokenView(0))) {
            lastLine.assign(static_cast<size_t>(n), -1);
            lastField.assign(static_cast<size_t>(n), -1);
        } else if (line.hasPathIndicator()) {
            pending = predictSpineCount(line);
            rearrange(line, pending);
        } else if (line.isData()) {
            if (pending != 0 && pending != n) {
                fatal(Stream::Output, "Error on line ", i + 1, ": invalid number of spines");
            }
            pending = 0;
            if (static_cast<int>(lastLine.size()) < n) {
                lastLine.resize(static_cast<size_t>(n), -1);
                lastField.resize(static_cast<size_t>(n), -1);
            }
            line.linkNullTokens(i, lastLine.data(), lastField.data());
        }
    }
}

int HumdrumFileBasic::getSpineFieldCount(int index) const
{
    const HumdrumLine& line = (*this)[index];
    return isSpineLineType(line.getType()) ? line.getFieldCount() : 0;
}

const char* HumdrumFileBasic::getTrackExInterp(int track) const
{
    int index = track - 1;
    if (index < 0 || index >= static_cast<int>(trackNames.size())) {
        fatal(Stream::Error, "Error: accessing invalid array location ", index, " Maximum is ",
              static_cast<int>(trackNames.size()) - 1);
    }
    return trackNames[static_cast<size_t>(index)].c_str();
}

const char* HumdrumFileBasic::getNullRefToken(int index, int field) const
{
    const HumdrumLine& line = (*this)[index];
    int refLine = line.getNullRefLine(field);
    int refField = line.getNullRefField(field);
    if (refLine < 0 || refField < 0) {
        return "";
    }
    return (*this)[refLine].getToken(refField);
}

void HumdrumFileBasic::clear()
{
    lines.clear();
    arena.release();
    maxTracks = 0;
    trackNames.clear();
}

void HumdrumFileBasic::addLine(std::string_view text)
{
    lines.emplace_back();
    try {
        lines.back().assignText(text, &arena);
    } catch (...) {
        // A line that could not be read is not part of the file.
        lines.pop_back();
        throw;
    }
}

void HumdrumFileBasic::addLine(const HumdrumLine& line)
{
    // The line may be one of ours: the deque keeps it in place.
    lines.emplace_back();
    try {
        lines.back().assignCopy(line, &arena);
    } catch (...) {
        lines.pop_back();
        throw;
    }
}

void HumdrumFileBasic::appendLine(const char* text)
{
    addLine(std::string_view(text));
}

void HumdrumFileBasic::appendLine(const HumdrumLine& line)
{
    addLine(line);
}

void HumdrumFileBasic::appendLine(const HumdrumLine* line)
{
    addLine(*line);
}

HumdrumFileBasic HumdrumFileBasic::extractField(int index) const
{
    HumdrumFileBasic result;
    int chosen = index;
    for (const HumdrumLine& line : lines) {
        if (!isSpineLineType(line.getType())) {
            result.addLine(line);
            continue;
        }
        if (chosen < 0) {
            chosen = line.getFieldCount() > 0 ? line.getFieldCount() - 1 : 0;
        }
        const char* token = line.getToken(chosen);
        int exInterp = line.getExInterpNum(chosen);
        result.addLine(std::string_view(token));
        result.lines.back().setExInterp(0, exInterp);
    }
    return result;
}

HumdrumFileBasic HumdrumFileBasic::removeNullDataLines() const
{
    HumdrumFileBasic result;
    for (const HumdrumLine& line : lines) {
        if (line.isData() && line.allFieldsEqual(".")) {
            continue;
        }
        result.addLine(line);
    }
    return result;
}

void HumdrumFileBasic::write(const char* fileName) const
{
    auto failure = [fileName]() {
        fatal(Stream::Error, "Error: could not open file for writing: ", fileName,
              "\nPerhaps it already exists?");
    };
    // O_EXCL: never follow a link or overwrite a file that is there.
    int fd = ::open(fileName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    if (fd < 0) {
        failure();
    }
    bool ok = true;
    std::string buffer;
    auto flush = [&]() {
        const char* p = buffer.data();
        size_t left = buffer.size();
        while (ok && left > 0) {
            ssize_t written = ::write(fd, p, left);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ok = false;
            } else {
                p += written;
                left -= static_cast<size_t>(written);
            }
        }
        buffer.clear();
    };
    for (const HumdrumLine& line : lines) {
        buffer += line.getLine();
        buffer += '\n';
        if (buffer.size() >= (1u << 16)) {
            flush();
        }
    }
    flush();
    if (::close(fd) != 0) {
        ok = false;
    }
    if (!ok) {
        // What was written is incomplete; it was created here, so it goes.
        ::unlink(fileName);
        failure();
    }
}

void HumdrumFileBasic::print(std::ostream& out) const
{
    for (const HumdrumLine& line : lines) {
        out << line.getLine() << std::endl;
    }
}

void HumdrumFileBasic::lineIndexError(int index) const
{
    fatal(Stream::Error, "Error: maximum line index is: ", getNumLines() - 1,
          ", but you asked for line index: ", index);
}

std::ostream& operator<<(std::ostream& out, const HumdrumFileBasic& file)
{
    for (int i = 0; i < file.getNumLines(); i++) {
        out << file[i].getLine() << '\n';
    }
    return out;
}

}  // namespace tonaria
