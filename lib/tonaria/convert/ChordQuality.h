#ifndef TONARIA_CONVERT_CHORDQUALITY_H
#define TONARIA_CONVERT_CHORDQUALITY_H

#include <iosfwd>
#include <string>

#include "tonaria/convert/ChordTypes.h"
#include "tonaria/foundation/DynArray.h"

namespace tonaria {

// A chord named by its type (a chordTypeNames number), its inversion (the
// position in the tone list of the tone in the bass) and its root (a
// base-40 class). A field that was never set holds 32767 (ENUM_NONE).
class ChordQuality {
public:
    // All fields unset. The first default construction also installs the
    // shared print pattern "t:i:r" if there is none yet.
    ChordQuality();
    ChordQuality(int type, int inversion, int root);
    ChordQuality(const ChordQuality&) = default;
    ChordQuality& operator=(const ChordQuality&) = default;
    ~ChordQuality() = default;

    int getType() const { return type; }
    int getInversion() const { return inversion; }
    int getRoot() const { return root; }

    void setType(int value) { type = value; }
    void setInversion(int value) { inversion = value; }
    void setRoot(int value) { root = value; }

    // By name: the number the matching table gives the name (32767 when the
    // table does not hold it).
    void setType(const char* name);
    void setInversion(const char* name);
    void setRoot(const char* name);

    // The table's name of the field: "" for a number the table does not
    // hold, "X" for 32767.
    const char* typeName() const;
    const char* inversionName() const;
    const char* rootName() const;

    // The chord's tone classes, root first (MusicConvert::chordTones).
    DynArray<int> tones() const;
    // The class of the bass tone (MusicConvert::bassOfQuality).
    int bassPitch() const;

    // All three fields from a printed form such as "maj:1:E-".
    void setFromText(const char* text);

    // The printed form, following the shared print pattern; no end of line.
    void print(std::ostream& out) const;
    // Writes the printed form and its terminator into the caller's buffer
    // and nothing more; returns the buffer.
    char* formatText(char* buffer) const;
    // The same, cut to fit a buffer of bufferSize bytes (terminator included).
    char* formatText(char* buffer, int bufferSize) const;
    std::string formatText() const;

    // The shared print pattern: "t" the type name, "i" the inversion name
    // (left out for a single note), "r" the root name, anything else itself.
    // A null pattern removes it again (printing then uses "t:i:r").
    static void setPrintPattern(const char* pattern);
    // nullptr until the first default construction or setPrintPattern. The
    // text is the shared one, not a copy: it is valid until the next
    // setPrintPattern, on whichever thread that runs.
    static const char* printPattern();

private:
    int type;
    int inversion;
    int root;
};

std::ostream& operator<<(std::ostream& out, const ChordQuality& quality);

}  // namespace tonaria

#endif
