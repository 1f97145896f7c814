#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

#include "CommandLine.h"
#include "tonaria/performance/OutputFile.h"
#include "tonaria/analysis/HumdrumScore.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/performance/CsvWriter.h"
#include "tonaria/performance/JsonWriter.h"
#include "tonaria/performance/ListingWriter.h"
#include "tonaria/musicxml/MusicXml.h"
#include "tonaria/performance/MidiWriter.h"
#include "tonaria/performance/Performance.h"

int main(int argc, char** argv)
{
    // A reader that goes away (a closed pipe) is then a write error the
    // output can tell apart, not a death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    // So is a file-size limit (EFBIG: message, temporary file removed); an
    // interrupted run removes its temporary file.
    std::signal(SIGXFSZ, SIG_IGN);
    tonaria::OutputFile::removeTemporaryOnSignals();

    kernevents::checkOptions(kernevents::globalOptions, argc, argv);
    const bool toStandardOutput = kernevents::outputName == "-";
    const bool midi = kernevents::outputFormat == kernevents::OutputFormat::Midi;
    const bool mxl = kernevents::outputFormat == kernevents::OutputFormat::Mxl;
    const bool musicXml = mxl || kernevents::outputFormat == kernevents::OutputFormat::MusicXml;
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
    if (musicXml) {
        if (kernevents::pitchClassOutput != 0) {
            tonaria::fatal(tonaria::Stream::Error,
                           "Error: -c has no meaning for MusicXML output: its notes are spelled pitches");
        }
        if (mxl && toStandardOutput && ::isatty(STDOUT_FILENO)) {
            tonaria::fatal(tonaria::Stream::Error,
                           "Error: the MusicXML container is binary and is not written to a terminal; use -o FILE");
        }
    }

    const bool table = kernevents::outputFormat != kernevents::OutputFormat::Listing;
    tonaria::PerformanceRequest request = kernevents::requestFromOptions();
    request.notes = table;
    request.conductor = midi;
    request.listingOrder = !table;
    // The listing keeps its own clock, and spares the exact analysis.
    request.exactTimes = table;

    // The listing keeps the library's warnings on their own streams; beside
    // a table or a file on standard output they go to standard error, so
    // that the data stays data.
    std::optional<tonaria::WarningsTo> warnings;
    if (table) {
        warnings.emplace([](tonaria::Stream, std::string_view message) {
            std::cerr.write(message.data(), static_cast<std::streamsize>(message.size()));
            std::cerr.put('\n');
        });
    }

    const char* fileName = kernevents::globalOptions.getArg(1);
    std::unique_ptr<tonaria::HumdrumScore> read;
    if (std::string(fileName) == "-") {
        read = std::make_unique<tonaria::HumdrumScore>();
        read->read(std::cin);
    } else {
        read = std::make_unique<tonaria::HumdrumScore>(fileName);
    }
    if (musicXml) {
        // The notation needs the score (as expanded) and no performance.
        read->analyzeRhythm("4", 0, tonaria::RhythmPrecision::WithExact);
        std::unique_ptr<tonaria::OutputFile> out =
            toStandardOutput ? std::make_unique<tonaria::OutputFile>("the MusicXML document")
                             : std::make_unique<tonaria::OutputFile>("the MusicXML document", kernevents::outputName);
        tonaria::writeMusicXml(*read, request, *out,
                               mxl ? tonaria::MusicXmlPackage::Compressed : tonaria::MusicXmlPackage::Plain);
        out->finish();
        return 0;
    }
    const tonaria::Performance performance = tonaria::perform(std::move(*read), request);
    read.reset();

    // Opened only now, so that a score that fails leaves no output file.
    const char* what = midi ? "the MIDI file" : table ? "the note table" : "the listing";
    std::unique_ptr<tonaria::OutputFile> out =
        toStandardOutput ? std::make_unique<tonaria::OutputFile>(what)
                         : std::make_unique<tonaria::OutputFile>(what, kernevents::outputName);
    switch (kernevents::outputFormat) {
    case kernevents::OutputFormat::Csv:
        tonaria::writeNoteTable(performance, tonaria::TableFormat::Csv, *out);
        break;
    case kernevents::OutputFormat::Tsv:
        tonaria::writeNoteTable(performance, tonaria::TableFormat::Tsv, *out);
        break;
    case kernevents::OutputFormat::Json:
        tonaria::writeJson(performance, fileName, *out);
        break;
    case kernevents::OutputFormat::Midi:
        tonaria::writeMidi(performance, *out);
        break;
    default:
        tonaria::writeListing(performance, *out);
        break;
    }
    out->finish();
    return 0;
}
