/*
 * Turns the command line into a set of namespace variables and, from those, into the request that
 * describes the performance. checkOptions comes first: it declares the options, scans the
 * arguments, and either prints an informational text and ends the process through finish, or fills
 * the variables. requestFromOptions then reads the variables, not the option set, so calling it
 * earlier yields a request built from their starting values. chooseFormat touches none of this
 * shared state and can be called on its own.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "tonaria/performance/OutputFile.h"
#include "tonaria/convert/ConversionTables.h"
#include "tonaria/foundation/Fatal.h"
#include "tonaria/performance/EventExtraction.h"
#include "tonaria/version.h"

namespace kernevents {

namespace {
// The name tables must exist before the option set and outlive it; being
// built first in this file, they are also destroyed after it.
[[maybe_unused]] const bool tablesReady = (tonaria::initializeConversionTables(), true);
}  // namespace

tonaria::Options globalOptions;
// The starting values from here down match a run without options, but checkOptions overwrites them
// from the option definitions. Changing 60.0 here alone therefore has no effect on a scanned
// command line; the default in the "t|tempo|default-tempo" definition has to change with it.
int showBarlines = 1;
int pitchClassOutput = 0;
double defaultTempo = 60.0;
std::string outputName = "-";
OutputFormat outputFormat = OutputFormat::Listing;
bool expandRepeats = false;
std::string expansionListName;
bool expansionListNamed = false;
int dynamicsVelocities = 0;
bool performAsMusician = false;

namespace {

// The informational options end the run with status 0, unless their text
// could not be written (a full disk, a closed pipe).
[[noreturn]] void finish()
{
    // Cleared so that an EPIPE seen below comes from this flush and not from some earlier call
    // that left errno set.
    errno = 0;
    std::cout.flush();
    // The stream's error state is sticky, so this also catches a write that failed before the
    // flush.
    if (!std::cout) {
        // As for the listing: a reader that went away is told by the status.
        if (errno == EPIPE) {
            tonaria::fatal(tonaria::Stream::Error, "");
        }
        tonaria::fatal(tonaria::Stream::Error, "Error: cannot write to standard output");
    }
    // Control never goes back to checkOptions from here, so after an informational option the
    // settings keep their starting values.
    std::exit(0);
}

}  // namespace

// A given name wins over the output's suffix: "csv" with "a.json" is Csv. The two are matched
// differently: suffixes in any case, names exactly, so "CSV" as a name is fatal while "x.CSV" as
// an output is Csv.
OutputFormat chooseFormat(std::string_view name, std::string_view output)
{
    if (name.empty()) {
        // From the output name's extension, as file managers do: in any
        // case (song.MID is a MIDI file). The suffixes are lower case.
        auto endsWith = [&](std::string_view suffix) {
            // Equal length is refused too, so a file called just ".csv" has no extension and gets
            // the listing. The test also keeps the unsigned subtraction below from wrapping around
            // when the output name is shorter than the suffix, as with "-".
            if (output.size() <= suffix.size()) {
                return false;
            }
            std::string_view end = output.substr(output.size() - suffix.size());
            // Only the character from the output name is folded, and only A to Z, whatever the
            // locale: 'M' becomes 'm'. A suffix passed in with a capital would therefore never
            // match. Both ranges have the same length, because end was cut to the size of the
            // suffix.
            return std::equal(end.begin(), end.end(), suffix.begin(), [](char c, char lower) {
                return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower;
            });
        };
        if (endsWith(".mid") || endsWith(".midi")) {
            return OutputFormat::Midi;
        }
        if (endsWith(".csv")) {
            return OutputFormat::Csv;
        }
        if (endsWith(".tsv")) {
            return OutputFormat::Tsv;
        }
        if (endsWith(".json")) {
            return OutputFormat::Json;
        }
        // Both suffixes are needed: "a.musicxml" does not end in ".xml", since the character
        // before "xml" is a 'c' and not a dot.
        if (endsWith(".musicxml") || endsWith(".xml")) {
            return OutputFormat::MusicXml;
        }
        if (endsWith(".mxl")) {
            return OutputFormat::Mxl;
        }
        // Only the very end of the name counts, so "dir.json/a" arrives here, as do "-" and
        // "a.CSVX".
        return OutputFormat::Listing;
    }
    static constexpr std::pair<std::string_view, OutputFormat> names[] = {
        {"listing", OutputFormat::Listing}, {"csv", OutputFormat::Csv},
        {"tsv", OutputFormat::Tsv},         {"json", OutputFormat::Json},
        {"midi", OutputFormat::Midi},       {"musicxml", OutputFormat::MusicXml},
        {"mxl", OutputFormat::Mxl}};
    for (const auto& [known, format] : names) {
        if (name == known) {
            // MusicXML to a .mxl file is its compressed container.
            if (format == OutputFormat::MusicXml && chooseFormat("", output) == OutputFormat::Mxl) {
                // The inner call has an empty name, so it goes by the suffix alone and cannot
                // recurse further. The rule works one way: "musicxml" to "a.mxl" becomes Mxl, but
                // "mxl" to "a.xml" stays Mxl.
                return OutputFormat::Mxl;
            }
            return format;
        }
    }
    // Nothing is returned after this call, so the function relies on fatal not coming back. The
    // list of names in the message is a separate copy of the table above and has to be extended
    // with it.
    tonaria::fatal(tonaria::Stream::Error, "Error: unknown output format: ", name,
                   " (listing, csv, tsv, json, midi, musicxml or mxl)");
}

void checkOptions(tonaria::Options& options, int argc, char** argv)
{
    // A definition holds the aliases separated by '|', then '=' and a type letter, then for some a
    // ':' and the default. The ManPage test looks up every alias in the manual page, so a new one
    // must be added there as well.
    options.define("B|nobarlines=b", "don't display barlines");
    options.define("m|midi|MIDI=b", "display pitches as MIDI note numbers");
    options.define("c|class=b", "display pitches in pitch class notation");
    options.define("t|tempo|default-tempo=d:60.0", "tempo if none specified");
    options.define("author=b", "author of program");
    options.define("version=b", "compilation info");
    options.define("example=b", "example usages");
    options.define("h|help=b", "short description");
    options.define("o|output=s:-", "output file (default: standard output)");
    // The empty default is what tells chooseFormat that no format was given and that the output
    // name decides.
    options.define("format=s:", "listing, csv, tsv, json, midi, musicxml or mxl (default: from the output name)");
    options.define("e|expand=b", "play the repeats");
    options.define("expand-list=s", "play the named expansion list");
    options.define("dynamics=b", "note velocities from the **dynam spines");
    options.define("perform=b", "play as a musician would: word tempos, fermatas, articulations, rolls, pedal");
    options.process(argc, argv, 1, 0);

    // The informational options are answered before the settings are read, so "--help --format
    // xml" prints the help instead of failing on the format. The first match in this order wins:
    // with both --help and --version, only the version appears.
    if (options.getBoolean("author")) {
        std::cout << "kernevents, written by the tonaria authors, May 1998\n";
        finish();
    }
    if (options.getBoolean("version")) {
        // A program can be started with no arguments at all, and streaming a null char pointer is
        // undefined, hence the empty string.
        const char* command = argc > 0 && argv[0] != nullptr ? argv[0] : "";
        std::cout << command << ", version: 3 July 1998\n"
                  << "compiled: " << __DATE__ << '\n'
                  << "tonaria library version " TONARIA_VERSION_STRING ", 4 Dec 2000\n";
        finish();
    }
    if (options.getBoolean("help")) {
        usage(options.getCommand());
        finish();
    }
    if (options.getBoolean("example")) {
        example();
        finish();
    }

    showBarlines = options.getBoolean("nobarlines") ? 0 : 1;
    pitchClassOutput = options.getBoolean("class") ? 1 : 0;
    defaultTempo = options.getDouble("default-tempo");
    outputName = options.getString("output");
    tonaria::OutputFile::requireName(outputName);
    // Needs outputName from just above: with "-o a.csv" and no --format, the result is Csv.
    outputFormat = chooseFormat(options.getString("format"), outputName);
    // Whether a list was named is kept apart from the name itself, so an empty name is still a
    // named list. "--expand-list norep" without -e also turns expandRepeats on.
    expansionListNamed = options.getBoolean("expand-list");
    expansionListName = expansionListNamed ? options.getString("expand-list") : "";
    expandRepeats = expansionListNamed || options.getBoolean("expand");
    dynamicsVelocities = options.getBoolean("dynamics") ? 1 : 0;
    // Leaves expandRepeats and dynamicsVelocities as they are; --perform takes effect only in
    // requestFromOptions.
    performAsMusician = options.getBoolean("perform");

    // Must come before the sign test: "-inf" is below zero and would otherwise be warned about and
    // turned into a positive infinity. The text as typed goes along with the number so that the
    // error can quote it.
    tonaria::checkDefaultTempo(defaultTempo, options.getString("default-tempo"));
    // A tempo of -90 becomes 90 in defaultTempo only; the option set still holds the negative
    // value. The warning goes to standard error, out of the data.
    if (defaultTempo < 0.0) {
        std::cerr << "Warning: converting tempo to be positive" << std::endl;
        defaultTempo = std::fabs(defaultTempo);
    }
}

tonaria::PerformanceRequest requestFromOptions()
{
    tonaria::PerformanceRequest request;
    request.defaultTempo = defaultTempo;
    request.pitchClass = pitchClassOutput != 0;
    request.barlines = showBarlines != 0;
    request.dynamics = dynamicsVelocities != 0;
    // A named list takes precedence over a plain -e, so giving both options selects Named.
    request.expansion = !expandRepeats         ? tonaria::ExpansionChoice::None
                        : expansionListNamed ? tonaria::ExpansionChoice::Named
                                             : tonaria::ExpansionChoice::Default;
    request.expansionList = expansionListName;
    // The musician's rules are applied last, to a request that already carries the other settings.
    return performAsMusician ? tonaria::performedAsMusician(request) : request;
}

// Only writes the text; a failed write is noticed by finish, which checkOptions calls next. The
// defaults and format names are written out by hand here and must follow the definitions in
// checkOptions.
void usage(const char* command)
{
    std::cout
        << "Usage: " << command << " [OPTION]... FILE|-\n"
        << "List the performance events of a Humdrum **kern score in time order:\n"
        << "note ons and offs, barlines, tempo, key signatures, instruments and\n"
        << "comments, each with the time in seconds since the event before it.\n"
        << "\n"
        << "Options:\n"
        << "  -t, --tempo, --default-tempo TEMPO\n"
        << "                   tempo in quarter notes per minute until the score\n"
        << "                   gives one with *MM (default: 60; negative: made positive)\n"
        << "  -c, --class      note numbers as pitch classes 0-11 (default: MIDI key numbers)\n"
        << "  -B, --nobarlines leave out the barline events (default: listed)\n"
        << "  -m, --midi, --MIDI\n"
        << "                   note numbers as MIDI key numbers (always the case; default: off)\n"
        << "  -o, --output FILE  write to FILE, put in place only when complete\n"
        << "                   (default: standard output)\n"
        << "      --format listing|csv|tsv|json|midi|musicxml|mxl\n"
        << "                   the listing, one row per note as CSV, TSV or JSON, a\n"
        << "                   Standard MIDI File (never to a terminal; -c is an error),\n"
        << "                   or the score as MusicXML 4.0 for notation programs, plain\n"
        << "                   or compressed (.mxl, never to a terminal)\n"
        << "                   (default: from the output name's .csv, .tsv, .json, .mid,\n"
        << "                   .musicxml or .xml, .mxl)\n"
        << "  -e, --expand     play the repeats: the default expansion list (*>[A,A,B]),\n"
        << "                   or the repeat barlines of a file without lists\n"
        << "      --expand-list NAME\n"
        << "                   play the expansion list *>NAME[...] (implies -e)\n"
        << "      --dynamics   note-on velocities from the score's **dynam spines: levels,\n"
        << "                   accents and hairpins (default: every note at 64)\n"
        << "      --perform    play the score as a musician would (implies -e and\n"
        << "                   --dynamics): the tempo its !!!OMD words name, fermatas\n"
        << "                   held, staccato notes shortened, accents louder, chords\n"
        << "                   with : rolled, *ped/*Xped as the sustain pedal\n"
        << "                   (default: the notes as written)\n"
        << "\n"
        << "Short boolean options bundle (-Bc); a value may be attached (-t120,\n"
        << "--tempo=120) or follow (-t 120). \"--\" makes the next argument plain.\n"
        << "\n"
        << "Information (ends the run):\n"
        << "  -h, --help       this short description\n"
        << "      --example    example command lines\n"
        << "      --author     author of the program\n"
        << "      --version    version and compilation date\n"
        << "      --options    the option definitions (exit status 1)\n"
        << "\n"
        << "FILE \"-\" reads standard input. The full description, with the columns\n"
        << "of each format, is in the manual page: man kernevents\n";
}

// The explanations start with '#', which a shell skips, so the printed text can be pasted as it
// stands. As with usage, finish checks that it was written.
void example()
{
    std::cout
        << "# the events of a score, at 60 quarter notes per minute until a *MM marking:\n"
        << "kernevents score.krn\n"
        << "# start at 90 quarter notes per minute instead:\n"
        << "kernevents -t 90 score.krn\n"
        << "# notes as pitch classes (C is 0) and without barline events:\n"
        << "kernevents -c -B score.krn\n"
        << "# the same, with bundled short options and an attached long value:\n"
        << "kernevents -Bc --tempo=120 score.krn\n"
        << "# the performance, every repeat played:\n"
        << "kernevents -e score.krn\n"
        << "# the performance by the list *>norep[...]:\n"
        << "kernevents --expand-list norep score.krn\n"
        << "# one row per note, for a spreadsheet or pandas; JSON for a web page:\n"
        << "kernevents -o score.csv score.krn\n"
        << "kernevents --format json score.krn\n"
        << "# a Standard MIDI File for a sequencer or a player, repeats played:\n"
        << "kernevents -e -o score.mid score.krn\n"
        << "# the score for a notation program: MusicXML, plain or compressed:\n"
        << "kernevents -o score.musicxml score.krn\n"
        << "kernevents -o score.mxl score.krn\n"
        << "# a MIDI file that sounds like the piece: word tempos, fermatas, staccato,\n"
        << "# accents, rolled chords and pedal, repeats and dynamics played:\n"
        << "kernevents --perform -o mazurka.mid mazurka.krn\n"
        << "# the score from standard input:\n"
        << "cat score.krn | kernevents -\n";
}

}  // namespace kernevents
