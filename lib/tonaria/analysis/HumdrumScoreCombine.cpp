// Combining scores side by side: the spines of the first file to the left,
// those of the second to the right, lines lined up by absolute beat.

#include <cmath>
#include <cstring>
#include <sstream>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"
#include "tonaria/humdrum/SpinePaths.h"

namespace tonaria {

namespace {

// Lines whose absolute beats differ by less than this happen together.
constexpr double SAME_MOMENT = 0.0001;

// The tokens that complete a line of one file in the other file's columns
// when it has no partner there. After the line they are ".", whatever its
// kind; but before it (the second file's line alone) a "." would make the
// line read back as data, so there each kind takes a token of its own: the
// null interpretation, an empty comment, the barline itself. An
// interpretation meeting other lines at one moment goes first, with null
// interpretations on either side. A barline whose partner file waits with
// a data line gets "--": on a data line the rhythm analysis checks that no
// note of that file is cut by the barline.
const char* fillerAfter(const HumdrumLine& line, bool sameMoment, bool partnerWaitsWithData)
{
    if (line.getType() == LINE_MEASURE && partnerWaitsWithData) {
        return "--";
    }
    if (line.getType() == LINE_INTERPRETATION && sameMoment) {
        return "*";
    }
    return ".";
}

const char* fillerBefore(const HumdrumLine& line, bool partnerWaitsWithData)
{
    switch (line.getType()) {
    case LINE_INTERPRETATION:
        return "*";
    case LINE_LOCAL_COMMENT:
        return "!";
    case LINE_MEASURE:
        return partnerWaitsWithData ? "--" : line.getToken(0);
    default:
        return ".";
    }
}

// Joins in both files must not touch: "*v" fields side by side would read
// as one join of all of them.
bool joinsTouch(const HumdrumLine& left, const HumdrumLine& right)
{
    return left.getType() == LINE_INTERPRETATION && right.getType() == LINE_INTERPRETATION &&
           spinePathOf(left.getTokenView(left.getFieldCount() - 1)) == SpinePath::Join &&
           spinePathOf(right.getTokenView(0)) == SpinePath::Join;
}

// A data line on which no rhythm-bearing spine begins anything (its
// **kern and **koto tokens are all "."): it takes no time.
bool isNullDataLine(const HumdrumLine& line)
{
    for (int f = 0; f < line.getFieldCount(); f++) {
        if (rhythmKindOf(line.getExInterpNum(f), [&] { return line.getExInterp(f); }) !=
                RhythmKind::None &&
            !isNullToken(line.getToken(f))) {
            return false;
        }
    }
    return true;
}

class CombineWalk {
public:
    CombineWalk(HumdrumScore& first, HumdrumScore& second, HumdrumScore& receiver)
        : a(first), b(second), r(receiver)
    {
    }

    // Writes the merged spine lines to text; lines that belong to no moment
    // (the second file's comments and records, and whatever remains of
    // one file after the other has ended) go straight to the receiver.
    void run(std::ostream& text)
    {
        const int na = a.getNumLines();
        const int nb = b.getNumLines();
        int i = 0;
        int j = 0;
        bool started = false;
        while (i < na || j < nb) {
            if (i >= na) {
                r.appendLine(b[j++].getLine());
                continue;
            }
            if (j >= nb) {
                r.appendLine(a[i++].getLine());
                continue;
            }
            HumdrumLine& la = a[i];
            HumdrumLine& lb = b[j];
            const int ta = la.getType();
            const int tb = lb.getType();
            if (ta == LINE_EMPTY) {
                i++;
                continue;
            }
            if (tb == LINE_EMPTY) {
                j++;
                continue;
            }
            if (passUntimed(text, la, lb, i, j)) {
                continue;
            }
            if (!started && beforeStart(text, la, lb, i, j, started)) {
                continue;
            }
            step(text, i, j);
        }
        text << '\n';
    }

private:
    // Records and global comments belong to no moment: the first file's
    // go into the text (unless the second file has them too), the second
    // file's straight to the receiver. True when a line was taken.
    bool passUntimed(std::ostream& text, HumdrumLine& la, HumdrumLine& lb, int& i, int& j)
    {
        const int ta = la.getType();
        const int tb = lb.getType();
        if (ta == LINE_BIBLIOGRAPHIC) {
            if (!recordInSecond(la)) {
                text << la.getLine() << '\n';
            }
            i++;
            return true;
        }
        if (ta == LINE_GLOBAL_COMMENT) {
            if (!commentAtSameMomentInSecond(la, j)) {
                text << la.getLine() << '\n';
            }
            i++;
            return true;
        }
        if (tb == LINE_BIBLIOGRAPHIC || tb == LINE_GLOBAL_COMMENT) {
            r.appendLine(lb.getLine());
            j++;
            return true;
        }
        return false;
    }

    // Until both files begin their spines on the same step. True when a
    // line was taken; false (with started set) when both begin here.
    bool beforeStart(std::ostream& text, HumdrumLine& la, HumdrumLine& lb, int& i, int& j,
                     bool& started)
    {
        const int ta = la.getType();
        const int tb = lb.getType();
        // Whichever file has not reached its first interpretation line yet
        // catches up.
        if (ta == LINE_INTERPRETATION && tb != LINE_INTERPRETATION) {
            text << lb.getLine() << '\n';
            j++;
            return true;
        }
        if (tb == LINE_INTERPRETATION && ta != LINE_INTERPRETATION) {
            text << la.getLine() << '\n';
            i++;
            return true;
        }
        if (isExclusiveInterpretation(la.getTokenView(0)) &&
            isExclusiveInterpretation(lb.getTokenView(0))) {
            started = true;
            return false;
        }
        // Before both files have begun their spines nothing can be lined up
        // in time: lines of the same kind go side by side, anything else
        // from the first file goes alone, so the walk always moves on.
        if (ta == tb && isSpineLineType(ta) && !joinsTouch(la, lb)) {
            joined(text, la, lb);
            i++;
            j++;
        } else {
            text << la.getLine() << '\n';
            i++;
        }
        return true;
    }

    // One step of the timed walk, once both files have begun their spines.
    void step(std::ostream& text, int& i, int& j)
    {
        HumdrumLine& la = a[i];
        HumdrumLine& lb = b[j];
        const int ta = la.getType();
        const int tb = lb.getType();

        const double beatA = a.getAbsBeat(i);
        const double beatB = b.getAbsBeat(j);
        const bool sameMoment = std::fabs(beatA - beatB) < SAME_MOMENT;

        // The line that closes a file's spines waits for the other file to
        // reach its own, even across a small difference in length.
        const bool endA = endsEverySpine(la);
        const bool endB = endsEverySpine(lb);
        if (endA || endB) {
            if (endA && endB) {
                joined(text, la, lb);
                i++;
                j++;
            } else if (endA) {
                rightAlone(text, la, lb, false);
                j++;
            } else {
                leftAlone(text, la, lb, sameMoment, false);
                i++;
            }
            return;
        }

        if (sameMoment) {
            if (joinsTouch(la, lb)) {
                // The first file's join comes first; the second file's
                // follows on a line of its own.
                leftAlone(text, la, lb, true, false);
                i++;
            } else if (ta == LINE_DATA && tb == LINE_DATA &&
                       isNullDataLine(la) != isNullDataLine(lb)) {
                // A line that takes no time goes alone, so that it stays
                // one: beside notes its "." would count as notes again.
                if (isNullDataLine(la)) {
                    leftAlone(text, la, lb, true, false);
                    i++;
                } else {
                    rightAlone(text, la, lb, false);
                    j++;
                }
            } else if (ta == tb) {
                joined(text, la, lb);
                i++;
                j++;
            } else if (ta == LINE_INTERPRETATION ||
                       (ta == LINE_LOCAL_COMMENT && tb != LINE_INTERPRETATION)) {
                // Interpretations, then comments, come before the events
                // of the same moment (a clef before its notes); the other
                // file's line waits for the next step.
                leftAlone(text, la, lb, true, false);
                i++;
            } else if (tb == LINE_INTERPRETATION || tb == LINE_LOCAL_COMMENT) {
                rightAlone(text, la, lb, false);
                j++;
            } else if (ta == LINE_MEASURE) {
                // Barline against data: the barline comes first, and the
                // data line follows at the same moment.
                leftAlone(text, la, lb, true, tb == LINE_DATA);
                i++;
            } else {
                rightAlone(text, la, lb, ta == LINE_DATA);
                j++;
            }
        } else if (beatA < beatB) {
            leftAlone(text, la, lb, false, ta == LINE_MEASURE && tb == LINE_DATA);
            i++;
        } else {
            rightAlone(text, la, lb, tb == LINE_MEASURE && ta == LINE_DATA);
            j++;
        }
    }

    static void joined(std::ostream& text, HumdrumLine& la, HumdrumLine& lb)
    {
        text << la.getLine() << '\t' << lb.getLine() << '\n';
    }

    // The first file's line, completed in the second file's columns.
    static void leftAlone(std::ostream& text, HumdrumLine& la, const HumdrumLine& lb,
                          bool sameMoment, bool waitsWithData)
    {
        const char* filler = fillerAfter(la, sameMoment, waitsWithData);
        text << la.getLine();
        for (int f = 0; f < lb.getFieldCount(); f++) {
            text << '\t' << filler;
        }
        text << '\n';
    }

    // The second file's line, completed in the first file's columns.
    static void rightAlone(std::ostream& text, const HumdrumLine& la, HumdrumLine& lb,
                           bool waitsWithData)
    {
        const char* filler = fillerBefore(lb, waitsWithData);
        for (int f = 0; f < la.getFieldCount(); f++) {
            text << filler << '\t';
        }
        text << lb.getLine() << '\n';
    }

    // A record that the second file has too is written once, from there.
    bool recordInSecond(const HumdrumLine& record)
    {
        if (!recordsCollected) {
            for (int k = 0; k < b.getNumLines(); k++) {
                if (b[k].getType() == LINE_BIBLIOGRAPHIC) {
                    recordsOfSecond.insert(b[k].getToken(0));
                }
            }
            recordsCollected = true;
        }
        return recordsOfSecond.count(record.getToken(0)) != 0;
    }

    // A global comment that the second file has at the same moment, among
    // the lines after its current one, is written once, from there.
    bool commentAtSameMomentInSecond(const HumdrumLine& comment, int j) const
    {
        const char* key = comment.getToken(0);
        const double moment = b.getAbsBeat(j);
        for (int k = j + 1; k < b.getNumLines(); k++) {
            if (b.getAbsBeat(k) != moment) {
                break;
            }
            if (std::strcmp(b[k].getToken(0), key) == 0) {
                return true;
            }
        }
        return false;
    }

    HumdrumScore& a;
    HumdrumScore& b;
    HumdrumScore& r;
    // First fields of the second file's records, gathered at the first
    // record of the first file.
    std::unordered_set<std::string_view> recordsOfSecond;
    bool recordsCollected = false;
};

}  // namespace

int HumdrumScore::combine(HumdrumScore& first, HumdrumScore& second)
{
    // The walk appends to this score while it reads the other two.
    if (&first == this || &second == this) {
        HumdrumScore copyFirst;
        copyFirst = first;
        HumdrumScore copySecond;
        copySecond = second;
        return combine(copyFirst, copySecond);
    }
    if (!first.isRhythmAnalyzed()) {
        first.analyzeRhythm();
    }
    if (!second.isRhythmAnalyzed()) {
        second.analyzeRhythm();
    }
    const double totalFirst = first.getTotalDuration();
    const double totalSecond = second.getTotalDuration();
    if (std::fabs(totalFirst - totalSecond) > BEAT_TOLERANCE) {
        fatal(Stream::Output, "Error: two files are not of same durational length\n", totalFirst,
              " compared to ", totalSecond);
    }
    if (totalFirst == 0.0) {
        fatal(Stream::Output, "Error: cannot process file with zero duration");
    }

    std::stringstream text;
    CombineWalk(first, second, *this).run(text);
    // Reading analyses the spines and null tokens.
    read(text);
    analyzeRhythm();
    return 1;
}

int HumdrumScore::combine(int count, HumdrumScore* const* files)
{
    if (count <= 0) {
        return 0;
    }
    HumdrumScore scratch[2];
    scratch[0].clear();
    scratch[1].clear();
    scratch[0] = *files[0];
    int current = 0;
    int result = 1;
    for (int k = 1; k < count; k++) {
        HumdrumScore& target = scratch[1 - current];
        target.clear();
        result &= target.combine(scratch[current], *files[k]);
        current = 1 - current;
    }
    *this = scratch[current];
    return result;
}

int HumdrumScore::combine(int count, HumdrumScore* files)
{
    if (count <= 0) {
        return 0;
    }
    std::vector<HumdrumScore*> pointers(static_cast<size_t>(count));
    for (int k = 0; k < count; k++) {
        pointers[static_cast<size_t>(k)] = &files[k];
    }
    return combine(count, pointers.data());
}

}  // namespace tonaria
