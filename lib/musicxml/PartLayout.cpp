/*
 * Groups the **kern tracks of a score into the parts of a document. A pass over the interpretation
 * lines first gathers what each track says of its part marking, name, abbreviation and code, the
 * earliest of each kind winning. A second pass, over the tracks, then joins those with equal
 * markings. The first must be complete by then, since a marking may stand on any line.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/humdrum/Markings.h"
#include "tonaria/musicxml/ScoreModel.h"

namespace tonaria::detail {

std::vector<Part> layOutParts(const HumdrumScore& score)
{
    const int tracks = score.getMaxTracks();
    struct TrackFacts {
        bool kern = false;
        std::string part;  // "*part2": the marking, empty without one
        std::string name;
        std::string abbreviation;
        std::string code;
    };
    // Indexed by track number, which counts from 1; slot 0 stays unused.
    std::vector<TrackFacts> facts(static_cast<std::size_t>(tracks) + 1);
    for (int t = 1; t <= tracks; t++) {
        facts[static_cast<std::size_t>(t)].kern = std::strcmp(score.getTrackExInterp(t), "**kern") == 0;
    }
    for (int i = 0; i < score.getNumLines(); i++) {
        const HumdrumLine& line = score[i];
        if (!line.isInterpretation()) {
            continue;
        }
        for (int j = 0; j < line.getFieldCount(); j++) {
            const int track = line.getPrimaryTrack(j);
            // The range test comes first because it guards the index into facts.
            if (track < 1 || track > tracks || !facts[static_cast<std::size_t>(track)].kern) {
                continue;
            }
            TrackFacts& fact = facts[static_cast<std::size_t>(track)];
            const char* token = line.getToken(j);
            if (isPartMarking(token) && fact.part.empty()) {
                fact.part = token;
            } else if (const char* name = instrumentName(token)) {
                if (fact.name.empty()) {
                    fact.name = name;
                }
            } else if (const char* code = instrumentCode(token)) {
                if (fact.code.empty()) {
                    fact.code = code;
                }
            } else if (std::strncmp(token, "*I'", 3) == 0 && fact.abbreviation.empty()) {
                fact.abbreviation = token + 3;
            }
        }
    }

    // Parts in the order of their rightmost (top) spine, from the right.
    std::vector<Part> parts;
    // Part marking to index in parts. With tracks 1 and 2 marked "*part1" and track 3 "*part2", P1
    // holds track 3 and P2 holds tracks 2 and 1.
    std::map<std::string, std::size_t> byMarking;
    for (int t = tracks; t >= 1; t--) {
        const TrackFacts& fact = facts[static_cast<std::size_t>(t)];
        if (!fact.kern) {
            continue;
        }
        std::size_t index = parts.size();
        // An unmarked track keeps the index past the end and so gets a part of its own.
        if (!fact.part.empty()) {
            auto found = byMarking.find(fact.part);
            if (found != byMarking.end()) {
                index = found->second;
            } else {
                byMarking.emplace(fact.part, index);
            }
        }
        if (index == parts.size()) {
            parts.emplace_back();
            parts.back().id = "P" + std::to_string(parts.size());
        }
        Part& part = parts[index];
        part.tracks.push_back(t);
        if (part.name.empty()) {
            // The code stands in for a missing name, and once set it keeps out the name of a track
            // further left.
            part.name = !fact.name.empty() ? fact.name : fact.code;
        }
        if (part.abbreviation.empty()) {
            part.abbreviation = fact.abbreviation;
        }
    }
    for (Part& part : parts) {
        part.staves = static_cast<int>(part.tracks.size());
    }
    return parts;
}

}  // namespace tonaria::detail
