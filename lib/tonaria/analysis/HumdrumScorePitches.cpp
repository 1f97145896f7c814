// Line pitch sets, chords and repeated patterns of a HumdrumScore.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/analysis/SubtokenScan.h"
#include "tonaria/convert/MusicConvert.h"
#include "tonaria/humdrum/HumdrumVocabulary.h"

namespace tonaria {

int HumdrumScore::getPitches(DynArray<int>& pitches, int line, int options) const
{
    pitches.setSize(0);
    pitches.allowGrowth(true);
    const HumdrumLine& current = (*this)[line];
    if (current.getType() != LINE_DATA) {
        return 0;
    }
    const bool midi = (options & PITCH_MIDI) != 0;
    std::string scratch;
    for (int f = 0; f < current.getFieldCount(); f++) {
        if (current.getExInterpNum(f) != KERN_INTERPRETATION) {
            continue;
        }
        const char* source = current.getToken(f);
        if (isNullToken(source)) {
            if ((options & PITCH_SUSTAIN) == 0) {
                continue;
            }
            int refLine = current.getNullRefLine(f);
            int refField = current.getNullRefField(f);
            if (refLine < 0 || refField < 0) {
                continue;  // nothing has sounded in this spine yet
            }
            source = (*this)[refLine].getToken(refField);
        }
        forEachSubtoken(source, scratch, [&](const char* note, int) {
            if ((options & PITCH_ATTACK) != 0 &&
                (std::strchr(note, '_') != nullptr || std::strchr(note, ']') != nullptr)) {
                return;
            }
            int v;
            bool rest;
            if (midi) {
                v = MusicConvert::keyNumberFromKern(note);
                // A rest has key -1; it is dropped like a base-40 rest.
                rest = v == -1;
                if ((options & PITCH_CLASS) != 0 && v >= 0) {
                    v %= 12;
                }
            } else {
                v = MusicConvert::base40FromKern(note);
                rest = v == BASE40_REST;
                if ((options & PITCH_CLASS) != 0 && !rest) {
                    v %= 40;
                }
            }
            if (rest && (options & PITCH_REST) == 0) {
                return;
            }
            pitches.append(v);
        });
    }
    int count = pitches.getSize();
    if (count <= 1) {
        return count;
    }
    if ((options & PITCH_SORT) != 0) {
        std::sort(pitches.begin(), pitches.end());
        if ((options & PITCH_UNIQUE) != 0) {
            count = static_cast<int>(std::unique(pitches.begin(), pitches.end()) - pitches.begin());
        }
    } else if ((options & PITCH_UNIQUE) != 0) {
        // First occurrences in the order of the line; chords are short, so
        // looking back over the kept values is cheap.
        int kept = 0;
        for (int k = 0; k < count; k++) {
            int v = pitches[k];
            if (std::find(pitches.begin(), pitches.begin() + kept, v) == pitches.begin() + kept) {
                pitches[kept++] = v;
            }
        }
        count = kept;
    }
    pitches.setSize(count);
    return count;
}

void HumdrumScore::getDataLines(DynArray<int>& lines, int segment) const
{
    lines.setSize(0);
    lines.allowGrowth(true);
    if (segment < -1 || segment >= getSegmentCount()) {
        return;
    }
    const int n = getNumLines();
    int start = 0;
    if (segment >= 0) {
        // Segment s begins at the (s + 1)-th exclusive-interpretation line.
        int seen = 0;
        start = n;
        for (int i = 0; i < n; i++) {
            const HumdrumLine& line = (*this)[i];
            if (line.getType() == LINE_INTERPRETATION &&
                isExclusiveInterpretation(line.getTokenView(0)) && seen++ == segment) {
                start = i;
                break;
            }
        }
    }
    for (int i = start; i < n; i++) {
        const HumdrumLine& line = (*this)[i];
        if (segment == -1 && line.getType() == LINE_INTERPRETATION &&
            std::strcmp(line.getToken(0), "*-") == 0) {
            break;
        }
        if (line.getType() == LINE_DATA) {
            lines.append(i);
        }
    }
}

void HumdrumScore::getChordQualities(DynArray<ChordQuality>& qualities) const
{
    const int n = getNumLines();
    qualities.setSize(n);
    DynArray<int> pitches(32);
    for (int i = 0; i < n; i++) {
        getPitches(pitches, i, PITCH_SUSTAIN);
        qualities[i] = MusicConvert::qualityFromPitches(pitches);
    }
    qualities.allowGrowth(false);
}

void HumdrumScore::getChordRoots(DynArray<int>& roots, int options) const
{
    const int n = getNumLines();
    roots.setSize(n);
    DynArray<int> pitches(32);
    for (int i = 0; i < n; i++) {
        getPitches(pitches, i, PITCH_SUSTAIN);
        int root = MusicConvert::qualityFromPitches(pitches).getRoot();
        roots[i] = (options & ROOT_BASE12) != 0 ? MusicConvert::base12FromBase40(root) : root;
    }
    roots.allowGrowth(false);
}

void HumdrumScore::getAttackBalance(DynArray<int>& balance) const
{
    const int n = getNumLines();
    balance.setSize(n);
    DynArray<int> pitches(32);
    for (int i = 0; i < n; i++) {
        if ((*this)[i].getType() != LINE_DATA) {
            balance[i] = 0;
            continue;
        }
        int sounding = getPitches(pitches, i, PITCH_SUSTAIN);
        int attacked = getPitches(pitches, i, PITCH_ATTACK);
        // Attacked notes minus held notes: 2b - a, as a = b + held.
        balance[i] = 2 * attacked - sounding;
    }
    balance.allowGrowth(false);
}

namespace {

// Durations are single-precision values summed in double; "reaching" the
// window length allows for the rounding of such sums (triplets and the
// like), with the tolerance the system uses for "the same moment".
constexpr double WINDOW_TOLERANCE = 0.0001;

struct LineKeyHash {
    size_t operator()(const std::pair<double, std::vector<int>>& key) const
    {
        size_t h = std::hash<double>()(key.first);
        for (int v : key.second) {
            h = h * 1000003u ^ static_cast<size_t>(v);
        }
        return h;
    }
};

// The data lines q..r of the search, each reduced to the number of its
// (duration, pitch set) pair: two lines are alike exactly when their
// numbers are equal.
class RepeatSearch {
public:
    RepeatSearch(const HumdrumScore& score, const DynArray<int>& lines, int first, int last)
        : q(first), r(last), ids(static_cast<size_t>(last + 1), 0)
    {
        std::unordered_map<std::pair<double, std::vector<int>>, int, LineKeyHash> numbers;
        DynArray<int> pitches(32);
        for (int p = q; p <= r; p++) {
            score.getPitches(pitches, lines[p], PITCH_SORT | PITCH_UNIQUE);
            auto key = std::make_pair(score.getDuration(lines[p]),
                                      std::vector<int>(pitches.begin(), pitches.end()));
            auto found = numbers.try_emplace(std::move(key), static_cast<int>(numbers.size()));
            ids[static_cast<size_t>(p)] = found.first->second;
        }
        // The window ends wait for prepare(); none is known yet.
        ends.assign(static_cast<size_t>(r + 1), -1);
        durations.assign(static_cast<size_t>(r + 1), 0.0);
        for (int p = q; p <= r; p++) {
            durations[static_cast<size_t>(p)] = score.getDuration(lines[p]);
        }
    }

    // Windows starting at positions a < b match when line by line they
    // have equal durations and equal pitch sets until the durations of the
    // first window add up to length; a window running past r never matches.
    bool windowsMatch(int a, int b, double length) const
    {
        if (length <= 0.0) {
            return true;
        }
        int ea = ends[static_cast<size_t>(a)];
        int eb = ends[static_cast<size_t>(b)];
        if (ea < 0 || eb < 0 || ea - a != eb - b) {
            return false;
        }
        return std::equal(ids.begin() + a, ids.begin() + ea + 1, ids.begin() + b);
    }

    // Finds where the window of every position ends (the first line at
    // which the durations from there reach the length, > 0) and groups the
    // positions whose windows hash alike, so that only they are compared:
    // the search stays near linear however often the music repeats.
    void prepare(double length)
    {
        // Durations are not negative, so the ends advance with the start.
        std::vector<double> elapsed(static_cast<size_t>(r + 2), 0.0);
        for (int p = q; p <= r; p++) {
            elapsed[static_cast<size_t>(p + 1)] =
                elapsed[static_cast<size_t>(p)] + durations[static_cast<size_t>(p)];
        }
        int e = q;
        for (int p = q; p <= r; p++) {
            e = std::max(e, p);
            while (e <= r && elapsed[static_cast<size_t>(e + 1)] - elapsed[static_cast<size_t>(p)] <
                                 length - WINDOW_TOLERANCE) {
                e++;
            }
            ends[static_cast<size_t>(p)] = e <= r ? e : -1;
        }
        // A polynomial hash of each window's line numbers (arithmetic
        // modulo 2^64), then the positions grouped by window.
        const uint64_t base = 1000003;
        std::vector<uint64_t> prefix(static_cast<size_t>(r + 2), 0);
        std::vector<uint64_t> powers(static_cast<size_t>(r + 2), 1);
        for (int p = q; p <= r; p++) {
            const auto id = static_cast<uint64_t>(ids[static_cast<size_t>(p)]);
            prefix[static_cast<size_t>(p + 1)] = prefix[static_cast<size_t>(p)] * base + id + 1;
        }
        for (size_t k = 1; k < powers.size(); k++) {
            powers[k] = powers[k - 1] * base;
        }
        std::unordered_map<uint64_t, int> groupOf;
        groupOfPosition.assign(static_cast<size_t>(r + 1), -1);
        for (int p = q; p <= r; p++) {
            int e = ends[static_cast<size_t>(p)];
            if (e < 0) {
                continue;
            }
            uint64_t h = prefix[static_cast<size_t>(e + 1)] -
                         prefix[static_cast<size_t>(p)] * powers[static_cast<size_t>(e + 1 - p)];
            h = h * 31 + static_cast<uint64_t>(e - p);
            auto found = groupOf.try_emplace(h, static_cast<int>(groups.size()));
            if (found.second) {
                groups.emplace_back();
            }
            groupOfPosition[static_cast<size_t>(p)] = found.first->second;
            groups[static_cast<size_t>(found.first->second)].push_back(p);
        }
    }

    // The later positions whose windows may match the one at p (all of
    // them checked by windowsMatch).
    template <typename Visit>
    void forEachCandidate(int p, double length, Visit&& visit) const
    {
        if (length <= 0.0) {
            for (int i = p + 1; i <= r; i++) {
                visit(i);
            }
            return;
        }
        int g = groupOfPosition[static_cast<size_t>(p)];
        if (g < 0) {
            return;
        }
        const std::vector<int>& same = groups[static_cast<size_t>(g)];
        for (auto it = std::upper_bound(same.begin(), same.end(), p); it != same.end(); ++it) {
            visit(*it);
        }
    }

private:
    int q;
    int r;
    std::vector<int> ids;
    std::vector<int> ends;
    std::vector<double> durations;
    std::vector<int> groupOfPosition;
    std::vector<std::vector<int>> groups;
};

}  // namespace

int HumdrumScore::findRepeats(Array<int>& marks, double windowLength, int minimumCount,
                              double startBeat, double endBeat) const
{
    const int n = getNumLines();
    marks.setSize(n);
    marks.zero(-1, -1);
    marks.allowGrowth(false);
    DynArray<int> lines(64);
    getDataLines(lines, -1);
    const int count = lines.getSize();
    if (count == 0) {
        return 0;
    }
    int q = 0;
    if (startBeat > 0.0) {
        while (q < count && getAbsBeat(lines[q]) < startBeat) {
            q++;
        }
    }
    int r = count - 1;
    if (endBeat > 0.0) {
        while (getAbsBeat(lines[r]) > endBeat && r > 1) {
            r--;
        }
    }
    if (q > r) {
        return 0;
    }

    RepeatSearch search(*this, lines, q, r);
    if (windowLength > 0.0) {
        search.prepare(windowLength);
    }

    int groups = 0;
    std::vector<int> marked;
    for (int p = q; p < r; p++) {
        if (marks[lines[p]] != 0) {
            continue;
        }
        int matches = 0;
        marked.clear();
        search.forEachCandidate(p, windowLength, [&](int i) {
            if (!search.windowsMatch(p, i, windowLength)) {
                return;
            }
            if (matches == 0) {
                groups++;
                marks[lines[p]] = -groups;
            }
            marks[lines[i]] = groups;
            marked.push_back(lines[i]);
            matches++;
        });
        if (matches > 0 && matches < minimumCount) {
            // Too few repetitions: the group is withdrawn and its number
            // given to the next one.
            for (int line : marked) {
                if (marks[line] == groups) {
                    marks[line] = 0;
                }
            }
            marks[lines[p]] = 0;
            groups--;
        }
    }
    return groups;
}

}  // namespace tonaria
