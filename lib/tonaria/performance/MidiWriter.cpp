/*
 * Builds a Standard MIDI File from a performance: one conductor track, then one track for each
 * kern spine or sounding track number. The list of track numbers is completed, sorted and freed of
 * duplicates before any event is added, because a track's place in it decides both its MidiTrack
 * and its channel. Conductor markings are then turned into meters, tempos, keys, names and
 * programs, followed by the notes and the pedals. Flags remember whether a start tempo, a title, a
 * name or a start program has been set, so that fallbacks fill only the gaps.
 */
#include "tonaria/performance/MidiWriter.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "tonaria/performance/OutputSink.h"
#include "tonaria/midi/MidiValues.h"

namespace tonaria {

namespace {

using tonaria::MidiTick;

// "OTL: Minuet" gives "Minuet"; a record of another key gives nothing.
std::string_view titleOf(std::string_view record)
{
    // The key must stand at the very start of the record. The result is a view into the record,
    // and a record with only blanks after the key gives an empty one, which the caller takes as no
    // title.
    constexpr std::string_view key = "OTL:";
    if (record.substr(0, key.size()) != key) {
        return {};
    }
    record.remove_prefix(key.size());
    while (!record.empty() && record.front() == ' ') {
        record.remove_prefix(1);
    }
    return record;
}

// The mode of the key signature on line: from the designation on that
// line, else the next, else the previous (the corpus nearly always writes
// it on the next), else the latest before; major without one.
tonaria::KeyMode modeNear(const std::vector<const ScoreMarking*>& designations, int line)
{
    // The binary search needs the designations in rising order of line. They are gathered in the
    // order of conductor.markings, so that order is relied on here. Of several on one line the
    // first is found.
    auto onLine = [&](int wanted) -> const ScoreMarking* {
        auto at = std::lower_bound(designations.begin(), designations.end(), wanted,
                                   [](const ScoreMarking* m, int l) { return m->line < l; });
        return at != designations.end() && (*at)->line == wanted ? *at : nullptr;
    };
    const ScoreMarking* found = onLine(line);
    if (found == nullptr) {
        found = onLine(line + 1);
    }
    if (found == nullptr) {
        found = onLine(line - 1);
    }
    if (found == nullptr) {
        auto after = std::lower_bound(designations.begin(), designations.end(), line,
                                      [](const ScoreMarking* m, int l) { return m->line < l; });
        if (after != designations.begin()) {
            found = *(after - 1);
        }
    }
    return found != nullptr && found->top == 1 ? tonaria::KeyMode::Minor : tonaria::KeyMode::Major;
}

tonaria::MidiFile midiFromExtraction(const tonaria::DynArray<EventRecord>& events,
                                     const std::vector<NoteDetail>& notes,
                                     const ConductorDetails& conductor, double defaultTempo,
                                     const ExactClock* clock)
{
    // A line's tick: from its exact position where the performance has
    // one, rounded once.
    auto lineTick = [&](int line, double quarters) {
        return clock != nullptr ? tonaria::ticksFromQuarters(clock->lineStart(line))
                                : tonaria::ticksFromQuarters(quarters);
    };
    tonaria::MidiFile file;
    tonaria::MidiTrack& conductorTrack = file.addTrack();

    // The note tracks: every **kern spine, in the order of the listing's
    // track numbers (spine order), and any spine that sounds without having
    // been seen to begin.
    std::vector<int> kernTracks;
    // Taken from the markings rather than from the notes, so a spine that never sounds still gets
    // its track.
    for (const ScoreMarking& marking : conductor.markings) {
        if (marking.kind == ScoreMarking::Kind::KernSpine) {
            kernTracks.push_back(static_cast<int>(marking.top));
        }
    }
    // A score has a few tracks and millions of notes: each track is listed
    // once (track numbers count spines, so the table is as long as they).
    std::vector<char> listed;
    for (const NoteDetail& note : notes) {
        const int track = events[note.event].value;
        const std::size_t slot = static_cast<std::size_t>(track);
        if (track >= 0 && slot < listed.size() && listed[slot] != 0) {
            continue;
        }
        // A negative track number has no slot in the table. It is added once for each of its
        // notes, and the duplicates go with the sort and unique below.
        if (track >= 0) {
            listed.resize(std::max(listed.size(), slot + 1));
            listed[slot] = 1;
        }
        kernTracks.push_back(track);
    }
    // Sorting comes first because std::unique drops only neighbouring duplicates and indexOf
    // searches by halves.
    std::sort(kernTracks.begin(), kernTracks.end());
    kernTracks.erase(std::unique(kernTracks.begin(), kernTracks.end()), kernTracks.end());
    std::vector<tonaria::MidiTrack*> tracks;
    for (std::size_t n = 0; n < kernTracks.size(); n++) {
        // These pointers and the conductorTrack reference stay in use while further tracks are
        // added, which relies on addTrack leaving earlier tracks where they are.
        tracks.push_back(&file.addTrack());
    }
    // Index into kernTracks of a listing track number; -1 for none.
    auto indexOf = [&](int track) {
        // With track numbers 1, 4 and 5, track 4 gives index 1 and track 3 gives -1.
        auto at = std::lower_bound(kernTracks.begin(), kernTracks.end(), track);
        return at != kernTracks.end() && *at == track ? static_cast<int>(at - kernTracks.begin()) : -1;
    };

    std::vector<const ScoreMarking*> designations;
    for (const ScoreMarking& marking : conductor.markings) {
        if (marking.kind == ScoreMarking::Kind::KeyDesignation) {
            designations.push_back(&marking);
        }
    }

    bool tempoAtStart = false;
    bool titled = false;
    std::vector<bool> named(kernTracks.size(), false);
    std::vector<bool> programAtStart(kernTracks.size(), false);
    // *I"Name first: it names the track wherever it stands.
    for (const ScoreMarking& marking : conductor.markings) {
        // A pass of its own, so that an instrument code standing earlier in the score cannot take
        // the name's place. The first name of a track wins.
        int n = marking.kind == ScoreMarking::Kind::InstrumentName ? indexOf(static_cast<int>(marking.top)) : -1;
        if (n >= 0 && !named[n]) {
            tracks[n]->setName(marking.text);
            named[n] = true;
        }
    }
    for (const ScoreMarking& marking : conductor.markings) {
        MidiTick tick = lineTick(marking.line, marking.quarters);
        switch (marking.kind) {
        case ScoreMarking::Kind::Meter:
            // Meters outside these ranges are left out; MIDI stores the upper number in a single
            // byte.
            if (marking.top >= 1 && marking.top <= 255 && marking.bottom >= 1 && marking.bottom <= 256) {
                conductorTrack.addTimeSignature(tick, static_cast<int>(marking.top), static_cast<int>(marking.bottom));
            }
            break;
        case ScoreMarking::Kind::Event: {
            const EventRecord& event = events[marking.event];
            switch (event.kind) {
            case EVENT_TEMPO:
                // Under the rules the played tempos below stand in their place.
                if (conductor.performed) {
                    break;
                }
                conductorTrack.addTempo(tick, tonaria::microsecondsPerQuarter(event.data2));
                // Only a tempo at tick 0 counts. If the first one comes later, the default tempo
                // still has to cover the stretch before it.
                tempoAtStart = tempoAtStart || tick == 0;
                break;
            case EVENT_KEY_SIGNATURE:
                conductorTrack.addKeySignature(tick, event.value, modeNear(designations, marking.line));
                break;
            case EVENT_BIBLIOGRAPHIC:
                // The first title that is not empty names the track. Later titles and records of
                // other keys are kept as text, with their key.
                if (std::string_view title = titleOf(event.text); !titled && !title.empty()) {
                    conductorTrack.setName(title);
                    titled = true;
                } else {
                    conductorTrack.addText(tick, tonaria::MidiText::Text, event.text);
                }
                break;
            case EVENT_COMMENT:
                conductorTrack.addText(tick, tonaria::MidiText::Text, event.text);
                break;
            case EVENT_INSTRUMENT: {
                int n = indexOf(static_cast<int>(event.data1));
                // The spine has no note track, being neither kern nor sounding, so its instrument
                // has nowhere to go.
                if (n < 0) {
                    break;
                }
                tracks[n]->addProgramChange(tick, tonaria::channelForTrack(n),
                                            tonaria::generalMidiProgram(event.text));
                programAtStart[n] = programAtStart[n] || tick == 0;
                // The instrument code serves as the name only where the pass above found none.
                if (!named[n]) {
                    tracks[n]->setName(event.text);
                    named[n] = true;
                }
                break;
            }
            default:
                break;
            }
            break;
        }
        default:
            break;
        }
    }
    // Played tempos carry their own ticks and need no conversion from a line.
    for (const ConductorDetails::PlayedTempo& tempo : conductor.playedTempos) {
        const MidiTick tick = tempo.tick;
        conductorTrack.addTempo(tick, tonaria::microsecondsPerQuarter(tempo.quartersPerMinute));
        tempoAtStart = tempoAtStart || tick == 0;
    }
    if (!tempoAtStart) {
        conductorTrack.addTempo(0, tonaria::microsecondsPerQuarter(defaultTempo));
    }
    for (std::size_t n = 0; n < tracks.size(); n++) {
        // Covers tracks without an instrument and those whose first one comes after tick 0, so
        // that each track has a program from its start.
        if (!programAtStart[n]) {
            tracks[n]->addProgramChange(0, tonaria::channelForTrack(static_cast<int>(n)),
                                        tonaria::generalMidiProgram(""));
        }
    }

    std::vector<std::size_t> notesOfTrack(tracks.size(), 0);
    for (const NoteDetail& note : notes) {
        // Counted beforehand so that each track reserves once. Notes skipped below for their key
        // are counted too, which makes this an upper bound.
        if (int n = indexOf(events[note.event].value); n >= 0) {
            notesOfTrack[static_cast<std::size_t>(n)]++;
        }
    }
    for (std::size_t n = 0; n < tracks.size(); n++) {
        tracks[n]->reserveNotes(notesOfTrack[n]);
    }
    // Goes by index because noteRolls, unless empty, and noteLengths run parallel to notes.
    for (std::size_t m = 0; m < notes.size(); m++) {
        const NoteDetail& note = notes[m];
        const EventRecord& on = events[note.event];
        int key = static_cast<int>(on.data1);
        if (key < 0 || key > 127) {
            continue;  // MIDI has no such key
        }
        // Never -1 here: the track of every note was put into kernTracks above.
        int n = indexOf(on.value);
        // A rolled note starts after its line (and its durations are then
        // what it sounds from there).
        const Rational roll = conductor.noteRolls.empty() ? Rational() : conductor.noteRolls[m];
        double onset = conductor.lineQuarters[static_cast<std::size_t>(note.line)] + roll.toDouble();
        MidiTick start = clock != nullptr ? tonaria::ticksFromQuarters(clock->lineStart(note.line) + roll)
                                          : tonaria::ticksFromQuarters(onset);
        // The end of a note without duration; a positive duration replaces it.
        MidiTick end = start + tonaria::GRACE_NOTE_TICKS;
        if (note.durationQ > 0.0) {
            // The exact parts are added before the single rounding, so a note ends on the same
            // tick as one that starts at that position. The last of three triplet eighths ends at
            // 2/3 + 1/3 = 1, with no rounding error carried along.
            end = clock != nullptr
                      ? tonaria::ticksFromQuarters(clock->lineStart(note.line) + roll + conductor.noteLengths[m])
                      : tonaria::ticksFromQuarters(onset + note.durationQ);
        }
        // At least 1, because in MIDI a note-on with velocity 0 means note-off.
        int velocity = std::clamp(static_cast<int>(on.data2), 1, 127);
        tracks[n]->addNote(start, end, tonaria::channelForTrack(n), key, velocity);
    }
    constexpr int sustainPedal = 64;
    for (const ConductorDetails::PedalChange& pedal : conductor.pedals) {
        if (int n = indexOf(pedal.track); n >= 0) {
            // 127 and 0 are the ends of the controller's range, fully down and fully up.
            tracks[n]->addControlChange(pedal.tick, tonaria::channelForTrack(n),
                                        sustainPedal, pedal.down ? 127 : 0);
        }
    }
    return file;
}

}  // namespace

MidiFile midiFile(const Performance& performance)
{
    // Without a clock the null pointer makes the conversion work from the positions held as
    // doubles.
    return midiFromExtraction(performance.events(), performance.notes(), performance.conductor(),
                              performance.request().defaultTempo,
                              performance.clock() ? &*performance.clock() : nullptr);
}

std::string midiBytes(const Performance& performance) { return midiFile(performance).write(); }

void writeMidi(const Performance& performance, OutputSink& out)
{
    // The whole file is built in memory first and handed to the sink in one piece.
    out.write(midiBytes(performance));
    out.flush();
}

}  // namespace tonaria
