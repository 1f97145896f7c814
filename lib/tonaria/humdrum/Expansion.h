#ifndef TONARIA_HUMDRUM_EXPANSION_H
#define TONARIA_HUMDRUM_EXPANSION_H

#include <string>
#include <string_view>
#include <vector>

#include "tonaria/humdrum/HumdrumFileBasic.h"

// Repeats: a score writes each repeated passage once and says how to play
// it, with section labels ("*>A") and expansion lists ("*>[A,A,B]"), or with
// repeat barlines ("=:|!"). An expansion is the performance written out:
// an ordinary file, plus where each of its lines came from.
namespace tonaria {

// What an expansion followed.
enum class ExpansionSource {
    None,  // nothing is repeated: the file as written
    List,  // an expansion list
    Signs  // the repeat barlines
};

class Expansion {
public:
    // The performance, read and analysed like any file; its line indices
    // are its own.
    const HumdrumFileBasic& file() const { return file_; }
    // Index in the original file of line `index` of the performance. A
    // line inserted at a junction (joins, splits, a tempo, meter or key
    // restored) maps to the first line of the passage it leads into.
    int originalLine(int index) const;
    ExpansionSource source() const { return source_; }

private:
    friend class ExpansionBuilder;
    HumdrumFileBasic file_;
    std::vector<int> origins_;
    ExpansionSource source_ = ExpansionSource::None;
};

// The names of the file's expansion lists in file order, the default
// list as "".
std::vector<std::string> expansionNames(const HumdrumFileBasic& file);

// The file played by its expansion list `name` ("" for the default): the
// header, the sections in list order (all lists of that name, in file
// order, one after the other), then the end. A file without any list, a
// list naming an undefined section, an unknown list name, a label defined
// twice, two different labels or lists on one line, and a junction whose
// spine layouts cannot be bridged are fatal errors (the same label or list
// in several fields of a line is not). So is a list that plays more lines
// than the larger of 10 million and 100 times the file's own lines, found
// before any line is built ("Error on line N: the expansion list plays M
// lines, more than the limit of L").
Expansion expandByList(const HumdrumFileBasic& file, std::string_view name);

// The file played by its repeat barlines (first and second endings found
// by "*>X1" and "*>X2" labels); a file without repeats as written.
Expansion expandByRepeatSigns(const HumdrumFileBasic& file);

// The performance: the default list when the file has any list (its repeat
// signs are then not read), otherwise its repeat signs.
Expansion expandForPerformance(const HumdrumFileBasic& file);

}  // namespace tonaria

#endif
