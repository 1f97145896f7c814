#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../midi/MidiReader.h"
#include "CorpusFiles.h"
#include "RunCommand.h"
#include "TestFiles.h"

namespace fs = std::filesystem;
using tonaria::testing_support::ReadEvent;
using tonaria::testing_support::ReadFile;
using tonaria::testing_support::runCommand;

namespace {

const std::string kTool = KERNEVENTS_PATH;
const std::string kSource = TONARIA_SOURCE_DIR;
const std::string kCases = kSource + "/tests/cli/";

std::string quoted(const std::string& text) { return tonaria::testing_support::shellQuoted(text); }
using tonaria::testing_support::readFile;

std::string scratch(const std::string& name)
{
    return ::testing::TempDir() + "kernevents_midi_" + std::to_string(::getpid()) + "_" + name;
}

// The MIDI file the tool writes for this score with these options, decoded.
ReadFile midiOf(const std::string& score, const std::string& options = "")
{
    const std::string input = tonaria::testing_support::writeTemp(score);
    const std::string output = scratch("out.mid");
    auto result = runCommand(quoted(kTool) + " " + options + " -o " + quoted(output) + " " + quoted(input));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    ReadFile file = tonaria::testing_support::readMidi(readFile(output));
    std::remove(output.c_str());
    EXPECT_EQ(file.format, 1);
    EXPECT_EQ(file.division, 960);
    return file;
}

// A note as the file plays it: tick on, tick off, channel, key, velocity.
using Note = std::tuple<std::int64_t, std::int64_t, int, int, int>;

std::vector<Note> notesOf(const std::vector<ReadEvent>& track)
{
    std::vector<Note> notes;
    for (std::size_t i = 0; i < track.size(); i++) {
        const ReadEvent& on = track[i];
        if ((on.status & 0xF0) != 0x90 || on.data2 == 0) {
            continue;
        }
        for (std::size_t j = i + 1; j < track.size(); j++) {
            const ReadEvent& off = track[j];
            bool release = (off.status & 0xF0) == 0x80 || ((off.status & 0xF0) == 0x90 && off.data2 == 0);
            if (release && (off.status & 0x0F) == (on.status & 0x0F) && off.data1 == on.data1) {
                notes.emplace_back(on.tick, off.tick, on.status & 0x0F, on.data1, on.data2);
                break;
            }
        }
    }
    return notes;
}

// Meta events of one type: (tick, payload).
using Metas = std::vector<std::pair<std::int64_t, std::string>>;
Metas metas(const std::vector<ReadEvent>& track, int type)
{
    Metas found;
    for (const ReadEvent& event : track) {
        if (event.status == 0xFF && event.data1 == type) {
            found.emplace_back(event.tick, event.data);
        }
    }
    return found;
}

std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int v : values) {
        text += static_cast<char>(v);
    }
    return text;
}

// (tick, channel, program) of each program change.
using Programs = std::vector<std::tuple<std::int64_t, int, int>>;
Programs programs(const std::vector<ReadEvent>& track)
{
    Programs found;
    for (const ReadEvent& event : track) {
        if ((event.status & 0xF0) == 0xC0) {
            found.emplace_back(event.tick, event.status & 0x0F, event.data1);
        }
    }
    return found;
}

}  // namespace

TEST(MidiConductor, TitleTempoMetersKeysAndTexts)
{
    ReadFile file = midiOf("!!!OTL: Little Song\n"
                           "!!!COM: Someone\n"
                           "**kern\n"
                           "*M3/4\n"
                           "*k[b-]\n"
                           "*d:\n"
                           "4d\n"
                           "!! a comment\n"
                           "4f\n"
                           "*MM120\n"
                           "*Mx\n"
                           "*M6/8\n"
                           "*k[f#]\n"
                           "4a\n"
                           "*k[]\n"
                           "*C:\n"
                           "4c\n"
                           "*-\n",
                           "-t 90");
    ASSERT_EQ(file.tracks.size(), 2u);
    const std::vector<ReadEvent>& conductor = file.tracks[0];
    EXPECT_EQ(metas(conductor, 0x03), (Metas{{0, "Little Song"}}));
    // The default tempo (-t) until the *MM, at its quarter-note position.
    EXPECT_EQ(metas(conductor, 0x51), (Metas{{0, bytes({0x0A, 0x2C, 0x2B})},
                                                                     {1920, bytes({0x07, 0xA1, 0x20})}}));
    // "*Mx" is no meter; 6/8 clicks on the dotted quarter (36 clocks).
    EXPECT_EQ(metas(conductor, 0x58), (Metas{{0, bytes({3, 2, 24, 8})},
                                                                     {1920, bytes({6, 3, 36, 8})}}));
    // D minor from the designation on the next line; one sharp without a
    // designation near it keeps the mode of the latest (minor: E minor);
    // the empty signature is C major from the next line.
    EXPECT_EQ(metas(conductor, 0x59), (Metas{{0, bytes({0xFF, 1})},
                                                                     {1920, bytes({1, 1})},
                                                                     {2880, bytes({0, 0})}}));
    EXPECT_EQ(metas(conductor, 0x01), (Metas{{0, "COM: Someone"}, {960, "a comment"}}));
}

TEST(MidiConductor, TempoAtTheStartReplacesTheDefault)
{
    ReadFile file = midiOf("**kern\n*MM100\n4c\n*-\n");
    EXPECT_EQ(metas(file.tracks[0], 0x51), (Metas{{0, bytes({0x09, 0x27, 0xC0})}}));
    // Without a key designation anywhere, and without *k, there is no key.
    EXPECT_TRUE(metas(file.tracks[0], 0x59).empty());
}

// One track per **kern spine in spine order (other spines get none), named
// by *I"Name before the code, with the code's program on its own channel.
TEST(MidiTracks, NamesProgramsAndChannels)
{
    ReadFile file = midiOf("**kern\t**dynam\t**kern\t**kern\n"
                           "*I\"Cello solo\t*\t*Ivioln\t*\n"
                           "*Icello\t*\t*\t*\n"
                           "4C\tp\t4g\t4c\n"
                           "*-\t*-\t*-\t*-\n");
    ASSERT_EQ(file.tracks.size(), 4u);
    EXPECT_EQ(metas(file.tracks[1], 0x03)[0].second, "Cello solo");
    EXPECT_EQ(metas(file.tracks[2], 0x03)[0].second, "violn");
    EXPECT_TRUE(metas(file.tracks[3], 0x03).empty());
    EXPECT_EQ(programs(file.tracks[1]), (Programs{{0, 0, 42}}));
    EXPECT_EQ(programs(file.tracks[2]), (Programs{{0, 1, 40}}));
    EXPECT_EQ(programs(file.tracks[3]), (Programs{{0, 2, 0}}));
    EXPECT_EQ(notesOf(file.tracks[1]), (std::vector<Note>{{0, 960, 0, 48, 64}}));
    EXPECT_EQ(notesOf(file.tracks[2]), (std::vector<Note>{{0, 960, 1, 67, 64}}));
    EXPECT_EQ(notesOf(file.tracks[3]), (std::vector<Note>{{0, 960, 2, 60, 64}}));
}

// A **kern spine that sounds nothing still has its track, so that track n
// stays the n-th spine, also for a spine that begins after a split.
TEST(MidiTracks, ASilentSpineKeepsItsTrack)
{
    ReadFile file = midiOf("**kern\t**kern\n"
                           "4r\t4e\n"
                           "*\t*+\n"
                           "*\t*\t**kern\n"
                           "4r\t4f\t4r\n"
                           "*-\t*-\t*-\n");
    ASSERT_EQ(file.tracks.size(), 4u);
    EXPECT_TRUE(notesOf(file.tracks[1]).empty());
    EXPECT_EQ(notesOf(file.tracks[2]), (std::vector<Note>{{0, 960, 1, 64, 64}, {960, 1920, 1, 65, 64}}));
    EXPECT_TRUE(notesOf(file.tracks[3]).empty());
    EXPECT_EQ(programs(file.tracks[3]), (Programs{{0, 2, 0}}));
}

TEST(MidiTracks, MoreThanFifteenShareChannelsButNeverPercussion)
{
    const int spines = 17;
    std::string score;
    // The spines past fifteen play another key: one struck with the same
    // key on the same channel would be one note, in the earlier track.
    for (const char* row : {"**kern", "4c", "*-"}) {
        for (int s = 0; s < spines; s++) {
            score += std::string(s == 0 ? "" : "\t") + (s >= 15 && row[1] == 'c' ? "4d" : row);
        }
        score += "\n";
    }
    ReadFile file = midiOf(score);
    ASSERT_EQ(file.tracks.size(), static_cast<std::size_t>(spines + 1));
    std::vector<int> channels;
    for (int t = 1; t <= spines; t++) {
        channels.push_back(std::get<2>(notesOf(file.tracks[t]).at(0)));
    }
    EXPECT_EQ(channels, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 0, 1}));
}

// Ticks from notated positions: a note across a tempo change ends at its
// beat; a grace note sounds a sixty-fourth; ties are one note; overlapping
// notes of one key never cut each other; keys MIDI lacks are left out.
TEST(MidiNotes, TimesFromNotatedPositions)
{
    ReadFile file = midiOf("**kern\t**kern\n"
                           "*MM60\t*MM60\n"
                           "2c\t4e\n"
                           "*MM120\t*MM120\n"
                           ".\t4f\n"
                           "qqf\t.\n"
                           "8g\t[4a\n"
                           "8b\t.\n"
                           "12cccccccc 12d\t4a]\n"
                           "12e\t.\n"
                           "12f\t.\n"
                           "4g\t4e\n"
                           "*-\t*-\n");
    ASSERT_EQ(file.tracks.size(), 3u);
    EXPECT_EQ(notesOf(file.tracks[1]), (std::vector<Note>{{0, 1920, 0, 60, 64},
                                                          {1920, 1920 + 60, 0, 65, 64},
                                                          {1920, 2400, 0, 67, 64},
                                                          {2400, 2880, 0, 71, 64},
                                                          {2880, 3200, 0, 62, 64},
                                                          {3200, 3520, 0, 64, 64},
                                                          {3520, 3840, 0, 65, 64},
                                                          {3840, 4800, 0, 67, 64}}));
    EXPECT_EQ(notesOf(file.tracks[2]), (std::vector<Note>{{0, 960, 1, 64, 64},
                                                          {960, 1920, 1, 65, 64},
                                                          {1920, 3840, 1, 69, 64},
                                                          {3840, 4800, 1, 64, 64}}));
}

TEST(MidiNotes, OverlappingNotesOfOneKey)
{
    // The two halves of a split spine are one track: a held c, a c struck
    // with it (one note) and a c struck again while it sounds.
    ReadFile file = midiOf("**kern\n*^\n2c\t4c\n.\t4c\n4d\t4e\n*v\t*v\n*-\n");
    EXPECT_EQ(notesOf(file.tracks[1]), (std::vector<Note>{{0, 960, 0, 60, 64},
                                                          {960, 1920, 0, 60, 64},
                                                          {1920, 2880, 0, 62, 64},
                                                          {1920, 2880, 0, 64, 64}}));
}

TEST(MidiNotes, ExpansionAndDynamicsApply)
{
    const std::string score = "**kern\t**dynam\n"
                              "*>[A,A]\t*>[A,A]\n"
                              "*>A\t*>A\n"
                              "4c\tf\n"
                              "4d\tp\n"
                              "*-\t*-\n";
    std::vector<Note> expanded = notesOf(midiOf(score, "-e").tracks.at(1));
    ASSERT_EQ(expanded.size(), 4u);
    EXPECT_EQ(std::get<0>(expanded[2]), 1920);
    EXPECT_EQ(std::get<3>(expanded[3]), 62);

    std::vector<Note> loud = notesOf(midiOf(score, "--dynamics").tracks.at(1));
    ASSERT_EQ(loud.size(), 2u);
    EXPECT_GT(std::get<4>(loud[0]), std::get<4>(loud[1]));
    EXPECT_NE(std::get<4>(loud[0]), 64);
}

TEST(MidiOptions, PitchClassesAreAnError)
{
    auto result = runCommand(quoted(kTool) + " -c -o " + quoted(scratch("c.mid")) + " " + quoted(kCases + "chord.krn"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error: -c has no meaning for MIDI output: its notes are MIDI key numbers\n");
    EXPECT_FALSE(fs::exists(scratch("c.mid")));
}

TEST(MidiOptions, AFailedRunKeepsTheOldFile)
{
    const std::string target = scratch("keep.mid");
    std::ofstream(target) << "old";
    const std::string zero = tonaria::testing_support::writeTemp("**kern\n4c\n*MM0\n4d\n*-\n");
    auto bad = runCommand(quoted(kTool) + " -o " + quoted(target) + " " + quoted(zero));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(readFile(target), "old");
    auto good = runCommand(quoted(kTool) + " -o " + quoted(target) + " " + quoted(kCases + "chord.krn"));
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(readFile(target).substr(0, 4), "MThd");
    // Standard output that is no terminal takes the same bytes.
    EXPECT_EQ(runCommand(quoted(kTool) + " --format midi " + quoted(kCases + "chord.krn")).out, readFile(target));
    std::remove(target.c_str());
}

// The files as mido (a reader nobody on the team wrote) decodes them,
// compared note by note with the listing: the golden scores and a sample of
// the corpus.
TEST(MidiOutput, MidoHearsWhatTheListingSays)
{
    const std::string python = "/usr/bin/python3";
    if (::access(python.c_str(), X_OK) != 0 || runCommand(python + " -c 'import mido'").status != 0) {
        GTEST_SKIP() << "mido is not installed (Debian package python3-mido): MIDI files are not decoded";
    }
    std::vector<std::string> files = tonaria::testing_support::krnFilesUnder(kCases);
    files.push_back(kSource + "/tests/midi/data/twenty-voices.krn");
    std::vector<std::string> corpus = tonaria::testing_support::krnFilesUnder(TONARIA_CORPUS_DIR);
    if (corpus.empty()) {
        std::cout << "no corpus at " << TONARIA_CORPUS_DIR << ": only the golden scores are checked\n";
    }
    for (std::size_t i = 0; i < corpus.size(); i += 40) {
        files.push_back(corpus[i]);
    }
    const std::string work = scratch("mido");
    fs::create_directories(work);
    std::string command = python + " " + quoted(kSource + "/tests/midi/compare_with_listing.py") + " " +
                          quoted(kTool) + " " + quoted(work);
    for (const std::string& file : files) {
        command += " " + quoted(file);
    }
    auto result = runCommand(command);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // With the dynamics, the velocities mido hears are those of the table.
    std::string dynamics = python + " " + quoted(kSource + "/tests/midi/compare_with_listing.py") +
                           " --dynamics " + quoted(kTool) + " " + quoted(work);
    for (const std::string& file : files) {
        dynamics += " " + quoted(file);
    }
    auto loud = runCommand(dynamics);
    EXPECT_EQ(loud.status, 0) << loud.out << loud.err;
    fs::remove_all(work);
}

// Twenty spines on fifteen channels: spines n and n+15 share one, and a
// player keeps one state per key of a channel, whichever track a message
// comes from. mido's decoding as a player hears it (tracks merged by tick,
// the earlier first at one tick) and track by track must both pair every
// note, and sound each for as long as the score says.
TEST(MidiOutput, TracksThatShareAChannelNeverSilenceEachOther)
{
    if (::access("/usr/bin/python3", X_OK) != 0 || runCommand("/usr/bin/python3 -c 'import mido'").status != 0) {
        GTEST_SKIP() << "mido is not installed (Debian package python3-mido): MIDI files are not decoded";
    }
    const std::string midi = scratch("twenty.mid");
    auto written = runCommand(quoted(kTool) + " -o " + quoted(midi) + " " +
                              quoted(kSource + "/tests/midi/data/twenty-voices.krn"));
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string decoder = "/usr/bin/python3 " + quoted(kSource + "/tests/midi/mido_notes.py");
    auto heard = runCommand(decoder + " --channels " + quoted(midi));
    EXPECT_EQ(heard.status, 0) << heard.err;
    // track channel key velocity onset release, in seconds at MM60. A note
    // released where another track strikes its key ends a tick early.
    EXPECT_EQ(heard.out,
              "1 0 60 64 0.000000 0.998958\n"   // a whole note struck again by spine 16...
              "2 1 62 64 2.000000 4.000000\n"   // ...and a half note after spine 17's
              "3 2 64 64 0.000000 4.000000\n"   // struck with spine 18's: one note, to its end
              "4 3 65 64 0.000000 0.998958\n"
              "5 4 67 64 0.000000 4.000000\n"   // another key on the channel: left alone
              "16 0 60 64 1.000000 4.000000\n"  // sounds to the end of spine 1's note
              "17 1 62 64 0.000000 1.998958\n"
              "19 3 65 64 1.000000 3.000000\n"
              "20 4 69 64 0.000000 4.000000\n");
    auto byTrack = runCommand(decoder + " " + quoted(midi));
    EXPECT_EQ(byTrack.status, 0) << byTrack.err;
    EXPECT_EQ(byTrack.out, heard.out);
    std::remove(midi.c_str());
}

// A player nobody on the team wrote renders the file for as long as its
// notes last, plus its instruments' release tails.
TEST(MidiOutput, TimidityPlaysItToTheEnd)
{
    if (::system("command -v timidity >/dev/null 2>&1") != 0 ||
        runCommand("/usr/bin/python3 -c 'import mido'").status != 0) {
        GTEST_SKIP() << "timidity or mido is not installed (Debian packages timidity, python3-mido)";
    }
    const std::string work = scratch("timidity");
    fs::create_directories(work);
    for (const char* name : {"examples/minuet.krn", "tests/cli/chord-ties.krn", "tests/cli/compound-meter.krn"}) {
        const std::string midi = work + "/score.mid";
        const std::string wav = work + "/score.wav";
        auto written = runCommand(quoted(kTool) + " -o " + quoted(midi) + " " + quoted(kSource + "/" + name));
        ASSERT_EQ(written.status, 0) << name << written.err;
        auto decoded = runCommand("/usr/bin/python3 " + quoted(kSource + "/tests/midi/mido_notes.py") + " " + quoted(midi));
        ASSERT_EQ(decoded.status, 0) << name << decoded.err;
        double lastRelease = 0;
        std::istringstream lines(decoded.out);
        std::string line;
        while (std::getline(lines, line)) {
            lastRelease = std::max(lastRelease, std::stod(line.substr(line.rfind(' ') + 1)));
        }
        auto played = runCommand("timidity -Ow -o " + quoted(wav) + " " + quoted(midi));
        ASSERT_EQ(played.status, 0) << name << played.out << played.err;
        // The length of the WAV's data chunk at its byte rate.
        std::string audio = readFile(wav);
        ASSERT_GE(audio.size(), 44u);
        auto number = [&](std::size_t at, int size) {
            std::uint32_t value = 0;
            for (int i = size - 1; i >= 0; i--) {
                value = (value << 8) | static_cast<unsigned char>(audio[at + i]);
            }
            return value;
        };
        std::uint32_t byteRate = number(28, 4);
        std::size_t at = 12;
        double seconds = -1;
        while (at + 8 <= audio.size()) {
            std::uint32_t size = number(at + 4, 4);
            if (audio.compare(at, 4, "data") == 0) {
                seconds = static_cast<double>(std::min<std::size_t>(size, audio.size() - at - 8)) / byteRate;
                break;
            }
            at += 8 + size + (size & 1);
        }
        EXPECT_GE(seconds, lastRelease - 0.5) << name;
        EXPECT_LE(seconds, lastRelease + 3.5) << name;
    }
    fs::remove_all(work);
}

// Under --perform, as mido decodes the file: the tempo of the words (the
// metronome mark of the first !!!OMD, Presto's 176 from its line on), the
// fermata's halved tempo, the pedal of the part on both staves' channels,
// staccato and staccatissimo lengths, rolls in ticks and accents.
TEST(MidiOutput, PerformanceAsMidoDecodesIt)
{
    if (::access("/usr/bin/python3", X_OK) != 0 || runCommand("/usr/bin/python3 -c 'import mido'").status != 0) {
        GTEST_SKIP() << "mido is not installed (Debian package python3-mido): MIDI files are not decoded";
    }
    const std::string midi = scratch("perform.mid");
    auto written = runCommand(quoted(kTool) + " --perform -o " + quoted(midi) + " " + quoted(kCases + "perform.krn"));
    ASSERT_EQ(written.status, 0) << written.err;
    auto heard = runCommand("/usr/bin/python3 " + quoted(kSource + "/tests/midi/mido_performance.py") + " " +
                            quoted(midi));
    EXPECT_EQ(heard.status, 0) << heard.err;
    EXPECT_EQ(heard.out,
              "tempo 0 80.0\n"
              "tempo 1920 40.0\n"  // the fermata's line, held
              "tempo 2880 176.0\n"  // its end, where Presto stands
              "control 1 0 0 64 127\n"
              "note 1 0 960 48 64\n"
              "note 1 60 960 55 64\n"  // rolled with the other staff's e
              "note 1 960 1920 50 64\n"
              "note 1 1920 2880 52 64\n"
              "control 1 2880 0 64 0\n"
              "note 1 2880 5760 48 64\n"
              "note 1 2940 5760 52 64\n"
              "note 1 3000 5760 55 64\n"
              "control 2 0 1 64 127\n"
              "note 2 120 480 64 64\n"  // staccato: half its quarter, from its onset
              "note 2 960 1920 65 80\n"
              "note 2 1920 2160 67 64\n"  // staccatissimo
              "control 2 2880 1 64 0\n"
              "note 2 2880 5760 72 88\n"
              "note 2 2880 5760 76 88\n");
    // Without it, no pedal and the notes as written.
    auto plain = runCommand(quoted(kTool) + " -o " + quoted(midi) + " " + quoted(kCases + "perform.krn"));
    ASSERT_EQ(plain.status, 0) << plain.err;
    auto asWritten = runCommand("/usr/bin/python3 " + quoted(kSource + "/tests/midi/mido_performance.py") + " " +
                                quoted(midi));
    EXPECT_EQ(asWritten.out.find("control"), std::string::npos);
    EXPECT_NE(asWritten.out.find("note 2 0 960 64 64\n"), std::string::npos) << asWritten.out;
    std::remove(midi.c_str());
}
