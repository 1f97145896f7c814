#ifndef TONARIA_ANALYSIS_DYNAMICS_H
#define TONARIA_ANALYSIS_DYNAMICS_H

#include <string_view>
#include <vector>

#include "tonaria/humdrum/HumdrumFileBasic.h"

namespace tonaria {

// Velocity of every note that carries no dynamics, and of notes before the
// first marking.
constexpr int UNMARKED_VELOCITY = 64;

// One thing a **dynam field says, read left to right from its text.
struct DynamicMark {
    enum Kind {
        LEVEL,             // p, ff, pf ...: the level from this line on
        ACCENT,            // sf, fz ...: this line only
        ACCENT_THEN_LEVEL, // fp, sfp, fzp: accent here, then the level
        OPEN_CRESCENDO,    // <
        OPEN_DIMINUENDO,   // >
        CLOSE_CRESCENDO,   // [ or [[
        CLOSE_DIMINUENDO,  // ] or ]]
    };
    Kind kind;
    // LEVEL and ACCENT_THEN_LEVEL: the level's velocity.
    int level = 0;
    // ACCENT and ACCENT_THEN_LEVEL: the least velocity of the accent.
    int accentFloor = 0;

    bool operator==(const DynamicMark&) const = default;
};

// The marks of one **dynam token: separate ("p <") and glued ("p<", ">]",
// "fz>") forms alike; the hidden suffixes "y" and "yy" count as visible.
// Parentheses, digits, unknown words and the like are skipped: scores
// carry slips, and a slip must not stop a performance.
std::vector<DynamicMark> readDynamicMarks(std::string_view token);

// The same marks with the text each was read from ("sfz", "<", "]]") and
// whether it is hidden ("py", "<y"): what a score written out shows.
struct DynamicWord {
    std::string_view text;
    DynamicMark mark;
    bool hidden = false;
};
std::vector<DynamicWord> readDynamicWords(std::string_view token);

// The velocity of every note of a score from its **dynam spines, worked out
// once per score.
//
// A **dynam spine governs the **kern spines of the part (*partN) of the
// nearest **kern spine to its left or, when that spine names no part, the
// **kern spines between the previous **dynam spine and itself; a **kern
// spine governed twice, or not at all, takes the nearest **dynam spine to
// its right. Levels hold from their line on, accents for their line only;
// hairpins move linearly in performance time towards the marking they lead
// into when it lies in their direction, else make a swell of one step (16)
// around the last marked level.
//
// The map keeps a reference to the score, which must outlive it.
class DynamicsMap {
public:
    // lineSeconds holds the performance time at which each line of the
    // score starts (one entry per line): the tempo is the caller's, and
    // hairpins are linear in that time.
    DynamicsMap(const HumdrumFileBasic& score, std::vector<double> lineSeconds);

    // The velocity (1-127) of a note that starts in field of line.
    int velocity(int line, int field) const;

    // The **dynam track that governs a **kern track; 0 when none does.
    int governingTrack(int kernTrack) const;

private:
    // From firstLine on, the value moves from v0 at time t0 to v1 at t1 and
    // then stays at v1 (t1 == t0: the constant v0).
    struct Segment {
        int firstLine;
        double t0;
        double v0;
        double t1;
        double v1;
    };
    struct Accent {
        int line;
        int velocity;
    };
    // What one **dynam track says, by line.
    struct Curve {
        std::vector<Segment> segments;
        std::vector<Accent> accents;
    };

    // Read once per score from the tracks' exclusive interpretations.
    enum class TrackKind { Other, Kern, Dynam };

    void associateSpines(const std::vector<TrackKind>& kind);
    // noteLines: the lines on which a note of a staff the track governs is
    // struck, ascending.
    void buildCurve(Curve& curve, const std::vector<int>& lines, const std::vector<DynamicMark>& marks,
                    const std::vector<int>& noteLines, int lastNoteLine) const;
    double valueAt(const Curve& curve, int line) const;

    const HumdrumFileBasic* score_;
    std::vector<double> seconds_;
    // By track (index 0 unused): the governing **dynam track, 0 for none.
    std::vector<int> governor_;
    // By track: the curve of a **dynam track (empty for the others).
    std::vector<Curve> curves_;
};

}  // namespace tonaria

#endif
