#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "CommandLine.h"
#include "EventExtraction.h"
#include "ListingWriter.h"
#include "MidiWriter.h"
#include "NoteTable.h"
#include "OutputFile.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/foundation/DynArray.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/humdrum/Expansion.h"

int main(int argc, char** argv)
{
    // A reader that goes away (a closed pipe) is then a write error the
    // output can tell apart, not a death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    // So is a file-size limit (EFBIG: message, temporary file removed); an
    // interrupted run removes its temporary file.
    std::signal(SIGXFSZ, SIG_IGN);
    kernevents::OutputFile::removeTemporaryOnSignals();

    kernevents::checkOptions(kernevents::globalOptions, argc, argv);
    const bool toStandardOutput = kernevents::outputName == "-";
    const bool midi = kernevents::outputFormat == kernevents::OutputFormat::Midi;
    if (midi) {
        if (kernevents::pitchClassOutput != 0) {
            tonaria::fatal(tonaria::Stream::Error,
                           "Error: -c has no meaning for MIDI output: its notes are MIDI key numbers");
        }
        if (toStandardOutput && ::isatty(STDOUT_FILENO)) {
            tonaria::fatal(tonaria::Stream::Error,
                           "Error: MIDI output is binary and is not written to a terminal; use -o FILE");
        }
    }

    // Room for 100000 events up front, and as much again whenever it is full.
    tonaria::DynArray<kernevents::EventRecord> events;
    events.setGrowth(100000);
    events.setSize(100000);
    events.setSize(0);
    events.allowGrowth(true);

    const bool table = kernevents::outputFormat != kernevents::OutputFormat::Listing;
    std::vector<kernevents::NoteDetail> notes;
    kernevents::ConductorDetails conductor;

    // Declared after the list, so destroyed before it; the events point
    // into its lines until they are printed.
    const char* fileName = kernevents::globalOptions.getArg(1);
    std::unique_ptr<tonaria::HumdrumScore> read;
    if (std::string(fileName) == "-") {
        read = std::make_unique<tonaria::HumdrumScore>();
        read->read(std::cin);
    } else {
        read = std::make_unique<tonaria::HumdrumScore>(fileName);
    }
    tonaria::HumdrumScore& score = *read;
    std::optional<tonaria::Expansion> expansion;
    if (kernevents::expandRepeats) {
        expansion = kernevents::expansionListNamed
                        ? tonaria::expandByList(score, kernevents::expansionListName)
                        : tonaria::expandForPerformance(score);
        // A file with nothing to repeat stays the file as read.
        if (expansion->source() == tonaria::ExpansionSource::None) {
            expansion.reset();
        } else {
            score = tonaria::HumdrumScore(expansion->file());
        }
    }
    // Quarter notes as the unit in every meter: tempos are quarter notes per
    // minute and notes end after their length in quarter notes.
    score.analyzeRhythm("4", 0);
    kernevents::extractEvents(score, events, kernevents::toolSettings(), kernevents::eventCounter,
                              table ? &notes : nullptr, midi ? &conductor : nullptr);
    // The table points into the file the user gave, not into the performance
    // (which MIDI plays, and whose lines it reads).
    if (expansion && !midi) {
        kernevents::pointIntoFileAsRead(notes, *expansion);
    }

    // Opened only now, so that a score that fails leaves no output file.
    const char* what = midi ? "the MIDI file" : table ? "the note table" : "the listing";
    std::unique_ptr<kernevents::OutputFile> out =
        toStandardOutput ? std::make_unique<kernevents::OutputFile>(what)
                         : std::make_unique<kernevents::OutputFile>(what, kernevents::outputName);
    switch (kernevents::outputFormat) {
    case kernevents::OutputFormat::Csv:
        kernevents::writeNoteTable(events, notes, kernevents::TableFormat::Csv, fileName, *out);
        break;
    case kernevents::OutputFormat::Tsv:
        kernevents::writeNoteTable(events, notes, kernevents::TableFormat::Tsv, fileName, *out);
        break;
    case kernevents::OutputFormat::Json:
        kernevents::writeNoteTable(events, notes, kernevents::TableFormat::Json, fileName, *out);
        break;
    case kernevents::OutputFormat::Midi:
        kernevents::writeMidi(events, notes, conductor, kernevents::toolSettings().defaultTempo, *out);
        break;
    default:
        kernevents::writeListing(events, *out);
        break;
    }
    return 0;
}
