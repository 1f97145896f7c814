#include "tonaria/performance/Performance.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tonaria/humdrum/LineTypes.h"
#include "tonaria/performance/EventOrder.h"
#include "tonaria/performance/PlayedRules.h"

namespace tonaria {

Performance::Performance() : events_(std::make_unique<DynArray<EventRecord>>())
{
    // The walk reserves what a score can need; past that, large steps.
    events_->setGrowth(100000);
    events_->allowGrowth(true);
}

Performance::~Performance() = default;

std::optional<Expansion> expansionFor(const HumdrumScore& score, const PerformanceRequest& request)
{
    if (request.expansion == ExpansionChoice::None) {
        return std::nullopt;
    }
    Expansion expansion = request.expansion == ExpansionChoice::Named ? expandByList(score, request.expansionList)
                                                                      : expandForPerformance(score);
    // A file with nothing to repeat stays the file as read.
    if (expansion.source() == ExpansionSource::None) {
        return std::nullopt;
    }
    return expansion;
}

namespace {

// For each data line of the performance, how many times it has played that
// line of the file so far, itself included (0 for the other lines: the
// lines inserted where passages meet are no playing of the line they map
// to).
std::vector<int> passOfEachLine(const HumdrumScore& played, const Expansion& expansion, int fileLines)
{
    std::vector<int> times(static_cast<std::size_t>(fileLines));
    std::vector<int> passes(static_cast<std::size_t>(played.getNumLines()));
    for (int i = 0; i < played.getNumLines(); i++) {
        const int line = expansion.originalLine(i);
        if (played[i].getType() == LINE_DATA && line >= 0 && line < fileLines) {
            passes[static_cast<std::size_t>(i)] = ++times[static_cast<std::size_t>(line)];
        }
    }
    return passes;
}

// Puts a list that goes with the notes (if it is there) in their new
// order: from gives the old index of each new place.
template <typename T>
void permute(std::vector<T>& list, const std::vector<std::size_t>& from)
{
    if (list.empty()) {
        return;
    }
    std::vector<T> moved;
    moved.reserve(list.size());
    for (std::size_t n : from) {
        moved.push_back(list[n]);
    }
    list = std::move(moved);
}

}  // namespace

class PerformanceMaker {
public:
    static Performance make(HumdrumScore& given, std::unique_ptr<HumdrumScore> kept,
                            const PerformanceRequest& request)
    {
        Performance result;
        result.request_ = request;
        result.owned_ = std::move(kept);
        HumdrumScore* played = &given;
        // The bars of the file as read, for the notes of an expansion (the
        // file itself may not outlive the expansion's making).
        std::vector<int> fileMeasures;
        int fileLines = 0;
        if (std::optional<Expansion> expansion = expansionFor(given, request)) {
            fileMeasures = measureBeforeEachLine(given);
            fileLines = given.getNumLines();
            // The one copy of the performance, analysed afresh.
            result.owned_ = std::make_unique<HumdrumScore>(expansion->file());
            played = result.owned_.get();
            result.expansion_ = std::move(expansion);
        }
        result.score_ = played;
        // Quarter notes as the unit in every meter: tempos are quarter notes
        // per minute and notes end after their length in quarter notes.
        const bool ruled = request.rules.any();
        // The rules work on exact positions, whatever the times.
        const bool exact = request.exactTimes || ruled;
        if (!played->isRhythmAnalyzed() || (exact && !played->hasExactTimes())) {
            played->analyzeRhythm("4", 0, exact ? RhythmPrecision::WithExact : RhythmPrecision::Floats);
        }
        if (request.exactTimes) {
            Array<double> tempos;
            played->getTempoPerLine(tempos, request.defaultTempo);
            result.clock_.emplace(*played, tempos);
        }

        const ExtractionSettings settings{.defaultTempo = request.defaultTempo,
                                          .pitchClass = request.pitchClass,
                                          .barlines = request.barlines,
                                          .dynamics = request.dynamics,
                                          .clock = result.clock_ ? &*result.clock_ : nullptr};
        DynArray<EventRecord>& events = *result.events_;
        std::vector<NoteDetail>& notes = result.notes_;
        int counter = 0;
        // The rules place every note and line: they need the details.
        extractEvents(*played, events, settings, counter, request.notes || ruled ? &notes : nullptr,
                      request.conductor || ruled ? &result.conductor_ : nullptr);
        if (ruled) {
            applyPerformanceRules(*played, request.rules, request.defaultTempo, events, notes, result.conductor_,
                                  result.clock_ ? &*result.clock_ : nullptr);
            if (!request.notes) {
                notes = std::vector<NoteDetail>();
                result.conductor_.noteLengths = std::vector<Rational>();
                result.conductor_.noteRolls = std::vector<Rational>();
            }
            if (!request.conductor) {
                result.conductor_ = ConductorDetails();
            }
        }

        // Into the listing's order, the notes and markings following their
        // events.
        std::vector<std::uint32_t> moved;
        if (request.listingOrder) {
            orderEvents(events, (request.notes || request.conductor) ? &moved : nullptr);
        }
        if (!moved.empty()) {
            for (NoteDetail& note : notes) {
                note.event = static_cast<int>(moved[static_cast<std::size_t>(note.event)]);
                note.offEvent = static_cast<int>(moved[static_cast<std::size_t>(note.offEvent)]);
            }
            for (ScoreMarking& marking : result.conductor_.markings) {
                if (marking.event >= 0) {
                    marking.event = static_cast<int>(moved[static_cast<std::size_t>(marking.event)]);
                }
            }
        }
        const std::vector<std::size_t> from = orderNotes(events, notes);
        if (!from.empty()) {
            permute(result.conductor_.noteLengths, from);
            permute(result.conductor_.noteRolls, from);
        }
        // The lines the user can open: those of the file as read, with the
        // bars they stand in there, and which time round the performance
        // plays them.
        if (result.expansion_) {
            const std::vector<int> passes = passOfEachLine(*played, *result.expansion_, fileLines);
            for (NoteDetail& note : notes) {
                note.fileLine = result.expansion_->originalLine(note.line);
                note.measure = fileMeasures[static_cast<std::size_t>(note.fileLine)];
                note.pass = passes[static_cast<std::size_t>(note.line)];
            }
        }
        return result;
    }
};

PerformanceRequest performedAsMusician(PerformanceRequest request)
{
    if (request.expansion == ExpansionChoice::None) {
        request.expansion = ExpansionChoice::Default;
    }
    request.dynamics = true;
    request.rules = PerformanceRules::all();
    return request;
}

Performance perform(HumdrumScore&& score, const PerformanceRequest& request)
{
    auto kept = std::make_unique<HumdrumScore>(std::move(score));
    HumdrumScore& given = *kept;
    return PerformanceMaker::make(given, std::move(kept), request);
}

Performance perform(HumdrumScore& score, const PerformanceRequest& request)
{
    return PerformanceMaker::make(score, nullptr, request);
}

}  // namespace tonaria
