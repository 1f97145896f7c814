/*
 * Works out, for one line of the score at a time, which notes roll together and which tracks get a
 * pedal event, and adds an accent to a velocity. InstrumentGroups numbers the instruments first;
 * rollsOfLine and pedalEventsOfLine then look each track up in it to spread a mark over the whole
 * instrument. Neither keeps anything from one line to the next, so roll numbers start again at 0
 * on every line.
 */
#include "tonaria/performance/PerformanceRules.h"

#include <map>
#include <string>

namespace tonaria {

int accentedVelocity(int velocity, Accent accent)
{
    constexpr int loudest = 127;
    const int added = accent == Accent::Heavy ? 24 : accent == Accent::Accent ? 16 : 0;
    return std::min(loudest, velocity + added);
}

InstrumentGroups::InstrumentGroups(std::span<const KernPart> kernTracks)
{
    std::map<std::string_view, int> instrumentOfPart;
    for (const auto& [track, part] : kernTracks) {
        if (track < 1) {
            continue;
        }
        const auto at = static_cast<std::size_t>(track);
        if (instrumentOfTrack_.size() <= at) {
            instrumentOfTrack_.resize(at + 1, -1);
        }
        if (instrumentOfTrack_[at] >= 0) {
            continue;
        }
        // The next free number is only a proposal: emplace keeps the number of a part already met,
        // and a new track list opens only when the proposal stands. Tracks 1 and 2 marked *part1
        // and an unmarked track 3 give instruments 0, 0 and 1.
        int instrument = static_cast<int>(tracks_.size());
        if (!part.empty()) {
            auto [known, added] = instrumentOfPart.emplace(part, instrument);
            instrument = known->second;
        }
        if (instrument == static_cast<int>(tracks_.size())) {
            tracks_.emplace_back();
        }
        instrumentOfTrack_[at] = instrument;
        std::vector<int>& tracks = tracks_[static_cast<std::size_t>(instrument)];
        tracks.insert(std::upper_bound(tracks.begin(), tracks.end(), track), track);
    }
}

int InstrumentGroups::instrumentOf(int track) const
{
    return track >= 1 && static_cast<std::size_t>(track) < instrumentOfTrack_.size()
               ? instrumentOfTrack_[static_cast<std::size_t>(track)]
               : -1;
}

std::vector<int> rollsOfLine(std::span<const RollToken> tokens, const InstrumentGroups& instruments)
{
    // The instruments rolled as a whole on this line, with their roll:
    // rarely more than one or two, so a list does.
    std::vector<std::pair<int, int>> staffRolls;
    int rolls = 0;
    // A track that is no **kern track is an instrument of its own.
    auto instrumentOf = [&](const RollToken& token) {
        const int instrument = instruments.instrumentOf(token.track);
        // Counting on from count() keeps these numbers clear of the real instruments.
        return instrument >= 0 ? instrument : instruments.count() + token.track;
    };
    auto staffRollOf = [&](int instrument) {
        for (const auto& [rolled, roll] : staffRolls) {
            if (rolled == instrument) {
                return roll;
            }
        }
        return -1;
    };
    // The "::" marks are gathered before any token gets its number, since a ":" may come earlier
    // on the line than the "::" that takes it in. With ":" on track 1 and "::" on track 2 of one
    // part, both tokens get roll 0.
    for (const RollToken& token : tokens) {
        const int instrument = instrumentOf(token);
        if (token.arpeggio == Arpeggio::Staff && staffRollOf(instrument) < 0) {
            staffRolls.emplace_back(instrument, rolls++);
        }
    }
    std::vector<int> rollOfToken;
    rollOfToken.reserve(tokens.size());
    for (const RollToken& token : tokens) {
        const int roll = staffRollOf(instrumentOf(token));
        rollOfToken.push_back(roll >= 0 ? roll : token.arpeggio == Arpeggio::Chord ? rolls++ : -1);
    }
    return rollOfToken;
}

std::vector<PedalEvent> pedalEventsOfLine(std::span<const PedalMark> marks, const InstrumentGroups& instruments)
{
    std::vector<PedalEvent> events;
    for (const PedalMark& mark : marks) {
        if (mark.marking == PedalMarking::None) {
            continue;
        }
        const bool down = mark.marking == PedalMarking::Down;
        const int instrument = instruments.instrumentOf(mark.track);
        if (instrument < 0) {
            events.push_back({mark.track, down});
            continue;
        }
        for (int track : instruments.tracksOf(instrument)) {
            events.push_back({track, down});
        }
    }
    auto order = [](const PedalEvent& a, const PedalEvent& b) {
        return a.track != b.track ? a.track < b.track : !a.down && b.down;
    };
    // Sorting puts equal events side by side, which unique needs. *ped on both tracks of a
    // two-track part makes four events, of which two remain.
    std::sort(events.begin(), events.end(), order);
    events.erase(std::unique(events.begin(), events.end(),
                             [](const PedalEvent& a, const PedalEvent& b) {
                                 return a.track == b.track && a.down == b.down;
                             }),
                 events.end());
    return events;
}

}  // namespace tonaria
