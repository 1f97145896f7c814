/*
 * Decides which **kern spines make up the parts of the MusicXML score, in what order, and what the
 * parts are called. A first pass over the interpretation lines gathers the names each track gives
 * its instrument; a second goes through the spines from right to left, opens parts or joins spines
 * to them, and takes the names gathered.
 */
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
    const std::vector<KernPart> kernParts = kernPartsOf(score);
    // The names each **kern track gives its instrument, the first of each.
    struct Names {
        std::string name;
        std::string abbreviation;
        std::string code;
    };
    std::map<int, Names> names;
    // The lookup alone makes an empty entry for the track, so that tracks without one can be
    // skipped in the scan below.
    for (const KernPart& kern : kernParts) {
        names[kern.track];
    }
    for (int i = 0; i < score.getNumLines(); i++) {
        const HumdrumLine& line = score[i];
        if (!line.isInterpretation()) {
            continue;
        }
        for (int j = 0; j < line.getFieldCount(); j++) {
            auto found = names.find(line.getPrimaryTrack(j));
            if (found == names.end()) {
                continue;
            }
            Names& track = found->second;
            const char* token = line.getToken(j);
            if (const char* name = instrumentName(token)) {
                if (track.name.empty()) {
                    track.name = name;
                }
            } else if (const char* code = instrumentCode(token)) {
                if (track.code.empty()) {
                    track.code = code;
                }
            } else if (std::strncmp(token, "*I'", 3) == 0 && track.abbreviation.empty()) {
                track.abbreviation = token + 3;
            }
        }
    }

    // Parts in the order of their rightmost (top) spine, from the right;
    // the spines of one *partN marking are one part.
    std::vector<Part> parts;
    // The keys are views and own no text, so kernParts must stay unchanged while the map is in
    // use.
    std::map<std::string_view, std::size_t> byMarking;
    for (auto kern = kernParts.rbegin(); kern != kernParts.rend(); ++kern) {
        std::size_t index = parts.size();
        if (!kern->part.empty()) {
            // A marking met before yields the index of its part; a new one keeps parts.size(),
            // which opens a part below.
            auto [found, added] = byMarking.emplace(kern->part, index);
            index = found->second;
        }
        if (index == parts.size()) {
            parts.emplace_back();
            parts.back().id = "P" + std::to_string(parts.size());
        }
        Part& part = parts[index];
        const Names& track = names[kern->track];
        // The order of this list numbers the staves: if tracks 1 and 2 share a part, it holds 2,
        // 1, and track 2 is the top staff.
        part.tracks.push_back(kern->track);
        if (part.name.empty()) {
            part.name = !track.name.empty() ? track.name : track.code;
        }
        if (part.abbreviation.empty()) {
            part.abbreviation = track.abbreviation;
        }
    }
    for (Part& part : parts) {
        part.staves = static_cast<int>(part.tracks.size());
    }
    return parts;
}

}  // namespace tonaria::detail
