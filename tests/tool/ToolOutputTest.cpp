#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "CommandLine.h"
#include "CorpusFiles.h"
#include "FatalTesting.h"

namespace fs = std::filesystem;
using tonaria::testing_support::runCommand;

namespace {

const std::string kTool = KERNEVENTS_PATH;
const std::string kCases = std::string(TONARIA_SOURCE_DIR) + "/tests/cli/";

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A fresh folder for output files, removed afterwards.
class OutputFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = ::testing::TempDir() + "kernevents_out_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
};

}  // namespace

TEST(OutputFormat, NamedOrFromTheOutputName)
{
    using kernevents::OutputFormat;
    const std::tuple<const char*, const char*, OutputFormat> cases[] = {
        {"", "-", OutputFormat::Listing},         {"", "out.txt", OutputFormat::Listing},
        {"", "a.csv", OutputFormat::Csv},         {"", "a.tsv", OutputFormat::Tsv},
        {"", "dir.json/a", OutputFormat::Listing}, {"", "a.json", OutputFormat::Json},
        {"", "a.mid", OutputFormat::Midi},        {"", "a.midi", OutputFormat::Midi},
        {"", ".csv", OutputFormat::Listing},      {"csv", "a.json", OutputFormat::Csv},
        {"listing", "a.csv", OutputFormat::Listing},
        // The suffix in any case; a letter near it in case is no match.
        {"", "song.MID", OutputFormat::Midi},     {"", "x.CSV", OutputFormat::Csv},
        {"", "a.MiDi", OutputFormat::Midi},       {"", "a.Tsv", OutputFormat::Tsv},
        {"", "A.JSON", OutputFormat::Json},       {"", ".MID", OutputFormat::Listing},
        {"", "a.mjd", OutputFormat::Listing},     {"", "a.CSVX", OutputFormat::Listing},
        {"", "a.musicxml", OutputFormat::MusicXml}, {"", "a.XML", OutputFormat::MusicXml},
        {"", "a.mxl", OutputFormat::Mxl},         {"musicxml", "-", OutputFormat::MusicXml},
        {"musicxml", "a.mxl", OutputFormat::Mxl}, {"mxl", "a.xml", OutputFormat::Mxl},
        {"csv", "a.musicxml", OutputFormat::Csv},
    };
    for (const auto& [name, output, format] : cases) {
        EXPECT_EQ(kernevents::chooseFormat(name, output), format) << name << " " << output;
    }
    tonaria::ThrowOnFailure guard;
    EXPECT_FATAL(kernevents::chooseFormat("xml", "-"), tonaria::Stream::Error,
                 "Error: unknown output format: xml (listing, csv, tsv, json, midi, musicxml or mxl)");
}

// "-" reads standard input with the file reader's line rules (CR LF, no
// final end of line), for the listing and the table alike.
TEST(StandardInput, ReadsLikeTheFile)
{
    for (const char* name : {"crlf.krn", "no-final-newline.krn", "table-csv.krn"}) {
        for (const char* format : {"listing", "csv"}) {
            std::string options = std::string(" --format ") + format + " ";
            auto fromFile = runCommand(quoted(kTool) + options + quoted(kCases + name));
            auto fromInput = runCommand(quoted(kTool) + options + "-", readFile(kCases + name));
            EXPECT_EQ(fromInput.status, 0) << name << fromInput.err;
            EXPECT_EQ(fromInput.out, fromFile.out) << name << " " << format;
        }
    }
    // "-" after the options, and after "--".
    auto late = runCommand(quoted(kTool) + " -B -- -", readFile(kCases + "measures.krn"));
    EXPECT_EQ(late.out, runCommand(quoted(kTool) + " -B " + quoted(kCases + "measures.krn")).out);
}

TEST(TempoOption, NotFiniteIsAnError)
{
    const std::string score = quoted(kCases + "chord.krn");
    for (const char* value : {"nan", "inf", "-inf", "1e400", "NAN"}) {
        for (const char* format : {"listing", "json"}) {
            auto result = runCommand(quoted(kTool) + " --format " + format + " -t " + value + " " + score);
            EXPECT_EQ(result.status, 1) << value;
            EXPECT_EQ(result.out, "") << value;
            EXPECT_EQ(result.err, std::string("Error: tempo is not a finite number: ") + value + "\n");
        }
    }
    // Still read as a number as far as it goes.
    EXPECT_EQ(runCommand(quoted(kTool) + " -t 90abc " + score).out,
              runCommand(quoted(kTool) + " -t 90 " + score).out);
}

TEST(ClosedPipe, EndsQuietlyWithStatusOne)
{
    // Large enough that the writer is still writing when head has gone.
    const std::string score = ::testing::TempDir() + "kernevents_pipe_" + std::to_string(::getpid()) + ".krn";
    std::string text = "**kern\n";
    for (int i = 0; i < 200000; i++) {
        text += "16c\n";
    }
    writeFile(score, text + "*-\n");
    for (const char* format : {"listing", "csv", "json"}) {
        auto result = runCommand("bash -c '\"" + kTool + "\" --format " +
                                 format + " \"" + score + "\" | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}'");
        EXPECT_EQ(result.status, 1) << format;
        EXPECT_EQ(result.err, "") << format;
    }
    // Every other write error keeps its message.
    auto full = runCommand("sh -c '\"" + kTool + "\" --format csv \"" + score + "\" >/dev/full'");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "Error: cannot write the note table to standard output\n");
    std::remove(score.c_str());
}

TEST_F(OutputFolder, WritesTheSameBytesAsStandardOutput)
{
    const std::string score = quoted(kCases + "table-csv.krn");
    for (const char* name : {"listing.txt", "notes.csv", "notes.tsv", "notes.json"}) {
        auto result = runCommand(quoted(kTool) + " -o " + quoted(dir_ + "/" + name) + " " + score);
        EXPECT_EQ(result.status, 0) << name << result.err;
        EXPECT_EQ(result.out, "") << name;
        std::string format = fs::path(name).extension() == ".txt" ? "listing" : fs::path(name).extension().string().substr(1);
        EXPECT_EQ(readFile(dir_ + "/" + name), runCommand(quoted(kTool) + " --format " + format + " " + score).out)
            << name;
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"listing.txt", "notes.csv", "notes.json", "notes.tsv"}));
    // A new file gets the usual mode, not the temporary file's private one.
    struct stat info;
    ASSERT_EQ(::stat((dir_ + "/notes.csv").c_str(), &info), 0);
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// A run that fails, before writing or while writing, keeps the file that
// was there and leaves nothing else behind.
TEST_F(OutputFolder, AFailedRunKeepsTheOldFile)
{
    const std::string target = dir_ + "/notes.csv";
    writeFile(target, "old\n");
    ::chmod(target.c_str(), 0640);

    auto missing = runCommand(quoted(kTool) + " -o " + quoted(target) + " " + quoted(dir_ + "/none.krn"));
    EXPECT_EQ(missing.status, 1);

    const std::string zeroTempo = dir_ + "/zero.krn";
    writeFile(zeroTempo, "**kern\n4c\n*MM0\n4d\n*-\n");
    auto bad = runCommand(quoted(kTool) + " -o " + quoted(target) + " " + quoted(zeroTempo));
    EXPECT_EQ(bad.status, 1);
    std::remove(zeroTempo.c_str());

    // A write error in the middle: the file size limit (its signal ignored,
    // so that write fails with EFBIG, as on a full disk).
    const std::string large = dir_ + "/large.krn";
    std::string text = "**kern\n";
    for (int i = 0; i < 20000; i++) {
        text += "16c\n";
    }
    writeFile(large, text + "*-\n");
    auto limited = runCommand("bash -c 'ulimit -f 64; trap \"\" XFSZ; exec \"" + kTool + "\" -o \"" + target +
                              "\" \"" + large + "\"'");
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err.rfind("Error: cannot write the note table to " + target + ": ", 0), 0u) << limited.err;
    std::remove(large.c_str());

    EXPECT_EQ(readFile(target), "old\n");
    EXPECT_EQ(entries(), (std::vector<std::string>{"notes.csv"}));

    // A good run replaces it, keeping its mode.
    auto good = runCommand(quoted(kTool) + " -o " + quoted(target) + " " + quoted(kCases + "chord.krn"));
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(readFile(target).rfind("onset_s,", 0), 0u);
    struct stat info;
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"notes.csv"}));
}

// A link to a file stays a link: the file it points to gets the output.
TEST_F(OutputFolder, ALinkKeepsPointingAtTheFileItNames)
{
    const std::string target = dir_ + "/real.csv";
    const std::string link = dir_ + "/link.csv";
    writeFile(target, "old\n");
    fs::create_symlink("real.csv", link);
    auto result = runCommand(quoted(kTool) + " -o " + quoted(link) + " " + quoted(kCases + "chord.krn"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(target).rfind("onset_s,", 0), 0u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"link.csv", "real.csv"}));
}

TEST_F(OutputFolder, WriteErrorsAreMessages)
{
    const std::string score = quoted(kCases + "chord.krn");
    // A device is written in place, never replaced.
    auto full = runCommand(quoted(kTool) + " -o /dev/full " + score);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "Error: cannot write the listing to /dev/full: No space left on device\n");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));

    auto noFolder = runCommand(quoted(kTool) + " -o " + quoted(dir_ + "/none/x.json") + " " + score);
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_EQ(noFolder.err,
              "Error: cannot write the note table to " + dir_ + "/none/x.json: No such file or directory\n");
    EXPECT_TRUE(entries().empty());
}

TEST(MidiFormat, NeverToATerminal)
{
    const std::string score = quoted(kCases + "chord.krn");
    if (::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "script(1) is not installed: no terminal to test with";
    }
    // script gives the tool a terminal as its standard output.
    auto terminal = runCommand("script -qec " + quoted("\"" + kTool + "\" --format midi " + score) + " /dev/null");
    EXPECT_EQ(terminal.status, 1);
    EXPECT_NE(terminal.out.find("not written to a terminal; use -o FILE"), std::string::npos) << terminal.out;
}

// The table read by programs nobody on the team wrote: Python's csv module
// and json.loads, compared with the listing, on the golden scores and on a
// sample of the corpus.
TEST(NoteTable, PythonReadsWhatTheListingSays)
{
    const std::string python = "/usr/bin/python3";
    if (::access(python.c_str(), X_OK) != 0) {
        GTEST_SKIP() << python << " is not installed";
    }
    std::vector<std::string> files = tonaria::testing_support::krnFilesUnder(kCases);
    std::vector<std::string> corpus = tonaria::testing_support::krnFilesUnder(TONARIA_CORPUS_DIR);
    if (corpus.empty()) {
        std::cout << "no corpus at " << TONARIA_CORPUS_DIR << ": only the golden scores are checked\n";
    }
    for (std::size_t i = 0; i < corpus.size(); i += 25) {
        files.push_back(corpus[i]);
    }
    std::string command = python + " " + quoted(std::string(TONARIA_SOURCE_DIR) + "/tests/tool/check_note_table.py") +
                          " " + quoted(kTool);
    for (const std::string& file : files) {
        command += " " + quoted(file);
    }
    auto result = runCommand(command);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

TEST(ManPage, RendersCleanlyAndNamesEveryOption)
{
    const std::string page = std::string(TONARIA_SOURCE_DIR) + "/tool/kernevents.1";
    if (::system("command -v groff >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "groff is not installed (Debian package groff-base): the man page is not checked";
    }
    auto rendered = runCommand("groff -man -ww -z " + quoted(page));
    EXPECT_EQ(rendered.status, 0);
    EXPECT_EQ(rendered.err, "") << "groff warnings";

    // Every name of every definition, as the page writes it ("\-t", "\-\-tempo").
    std::string source = readFile(page);
    auto options = runCommand(quoted(kTool) + " --options");
    std::istringstream lines(options.out);
    std::string definition;
    int names = 0;
    while (std::getline(lines, definition)) {
        std::string aliases = definition.substr(0, definition.find('='));
        std::istringstream split(aliases);
        std::string name;
        while (std::getline(split, name, '|')) {
            std::string written = (name.size() == 1 ? "\\-" : "\\-\\-");
            for (char c : name) {
                written += c == '-' ? std::string("\\-") : std::string(1, c);
            }
            EXPECT_NE(source.find(written), std::string::npos) << "the man page does not name " << name;
            names++;
        }
    }
    EXPECT_GT(names, 10) << options.out;
}

// The library's warnings keep their place in the listing (standard output,
// before it), but never enter a table or a document written to standard
// output: there they go to standard error, and the data still parses.
TEST(Warnings, StayOutOfTheDataBesideTheListingsOwnStreams)
{
    const std::string score = tonaria::testing_support::writeTemp("**kern\t*x\n4c\t4d\n*-\t*-\n", "warns.krn");
    const std::string warning = "Error on line 1: nonexclusive\n";
    auto listing = runCommand(quoted(kTool) + " " + quoted(score));
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.out.substr(0, warning.size()), warning);
    EXPECT_EQ(listing.err, "");
    const std::string check = R"(
import csv, json, sys
text = sys.stdin.read()
if sys.argv[1] == "json":
    print(len(json.loads(text)["notes"]))
else:
    rows = list(csv.reader(text.splitlines(), delimiter="," if sys.argv[1] == "csv" else "\t"))
    assert rows[0][0] == "onset_s" and all(len(r) == len(rows[0]) for r in rows), rows
    print(len(rows) - 1)
)";
    const std::string script = tonaria::testing_support::writeTemp(check, "parse.py");
    for (const char* format : {"csv", "tsv", "json"}) {
        auto table = runCommand(quoted(kTool) + " --format " + format + " " + quoted(score));
        EXPECT_EQ(table.status, 0) << format;
        EXPECT_EQ(table.err, warning) << format;
        auto parsed = runCommand("/usr/bin/python3 " + quoted(script) + " " + format, table.out);
        EXPECT_EQ(parsed.status, 0) << format << ": " << parsed.err;
        EXPECT_EQ(parsed.out, "1\n") << format;
    }
    // The lines echoed before a failed start (the file's last, empty line
    // among them) are kept out of the data too.
    const std::string broken = tonaria::testing_support::writeTemp("!! x\n4c\n", "nostart.krn");
    auto failed = runCommand(quoted(kTool) + " --format csv " + quoted(broken));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "Error on line 2 of data: no starting interpretation\n");
    EXPECT_EQ(failed.err, "!! x\n4c\n\n");
}
