#include "tonaria/convert/ChordQuality.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>

#include "tonaria/convert/ConversionTables.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/foundation/EnumerationDatum.h"

namespace tonaria {

namespace {

// Function-local so that it exists before any static ChordQuality is
// built; empty (no pattern) until the first default construction.
std::optional<std::string>& sharedPattern()
{
    static std::optional<std::string> pattern;
    return pattern;
}

// Guards the pattern: qualities are built on any thread.
std::mutex& patternLock()
{
    static std::mutex lock;
    return lock;
}

constexpr const char* defaultPattern = "t:i:r";

}  // namespace

ChordQuality::ChordQuality() : type(ENUM_NONE), inversion(ENUM_NONE), root(ENUM_NONE)
{
    std::lock_guard<std::mutex> held(patternLock());
    if (!sharedPattern().has_value()) {
        sharedPattern() = defaultPattern;
    }
}

ChordQuality::ChordQuality(int type, int inversion, int root)
    : type(type), inversion(inversion), root(root)
{
}

void ChordQuality::setType(const char* name)
{
    type = chordTypeNames().getNumber(name);
}

void ChordQuality::setInversion(const char* name)
{
    inversion = inversionNames().getNumber(name);
}

void ChordQuality::setRoot(const char* name)
{
    root = pitchClassNames().getNumber(name);
}

const char* ChordQuality::typeName() const
{
    return chordTypeNames().getName(type);
}

const char* ChordQuality::inversionName() const
{
    return inversionNames().getName(inversion);
}

const char* ChordQuality::rootName() const
{
    return pitchClassNames().getName(root);
}

DynArray<int> ChordQuality::tones() const
{
    DynArray<int> result;
    MusicConvert::chordTones(result, *this);
    return result;
}

int ChordQuality::bassPitch() const
{
    return MusicConvert::bassOfQuality(*this);
}

void ChordQuality::setFromText(const char* text)
{
    ChordQuality read = MusicConvert::qualityFromText(text);
    type = read.type;
    inversion = read.inversion;
    root = read.root;
}

void ChordQuality::print(std::ostream& out) const
{
    // A quality printed before any default construction uses the pattern
    // that construction would have installed.
    std::string pattern;
    {
        std::lock_guard<std::mutex> held(patternLock());
        const std::optional<std::string>& shared = sharedPattern();
        pattern = shared.has_value() ? *shared : defaultPattern;
    }
    for (const char* p = pattern.c_str(); *p != '\0'; p++) {
        switch (*p) {
        case 't':
            out << typeName();
            break;
        case 'i':
            // A single note has no inversion to speak of.
            if (type != CHORD_NOTE) {
                out << inversionName();
            }
            break;
        case 'r':
            out << rootName();
            break;
        default:
            out << *p;
            break;
        }
    }
}

std::string ChordQuality::formatText() const
{
    std::ostringstream text;
    print(text);
    return text.str();
}

char* ChordQuality::formatText(char* buffer) const
{
    std::string text = formatText();
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

char* ChordQuality::formatText(char* buffer, int bufferSize) const
{
    if (bufferSize <= 0) {
        return buffer;
    }
    std::string text = formatText();
    size_t length = text.size();
    if (length > static_cast<size_t>(bufferSize - 1)) {
        length = static_cast<size_t>(bufferSize - 1);
    }
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return buffer;
}

void ChordQuality::setPrintPattern(const char* pattern)
{
    std::lock_guard<std::mutex> held(patternLock());
    if (pattern == nullptr) {
        sharedPattern().reset();
    } else {
        sharedPattern() = std::string(pattern);
    }
}

const char* ChordQuality::printPattern()
{
    std::lock_guard<std::mutex> held(patternLock());
    const std::optional<std::string>& shared = sharedPattern();
    return shared.has_value() ? shared->c_str() : nullptr;
}

std::ostream& operator<<(std::ostream& out, const ChordQuality& quality)
{
    quality.print(out);
    return out;
}

}  // namespace tonaria
