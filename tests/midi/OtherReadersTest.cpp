#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "FatalTesting.h"
#include "tonaria/midi/MidiFile.h"
#include "tonaria/midi/MidiValues.h"

// The writer's files as programs nobody on the team wrote read them: mido
// (through tests/midi/mido_notes.py) and the timidity player. Each test
// skips, saying so, where its program is absent.
using namespace tonaria;
using tonaria::testing_support::runCommand;

namespace {

const std::string PYTHON = "/usr/bin/python3";

std::string tempPath(const std::string& name)
{
    return ::testing::TempDir() + "tonaria_midi_" + std::to_string(::getpid()) + "_" + name;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// Two tempos (120, then 60 from the third quarter) and two tracks of notes,
// one of them on the channel after percussion, with a re-struck key and a
// grace note.
std::string sampleFile()
{
    MidiFile file;
    MidiTrack& conductor = file.addTrack();
    conductor.setName("Sample");
    conductor.addTempo(0, microsecondsPerQuarter(120));
    conductor.addTempo(ticksFromQuarters(2), microsecondsPerQuarter(60));
    conductor.addTimeSignature(0, 3, 4);
    conductor.addKeySignature(0, -2, KeyMode::Minor);
    MidiTrack& violin = file.addTrack();
    violin.addProgramChange(0, channelForTrack(0), generalMidiProgram("violn"));
    violin.addNote(0, ticksFromQuarters(1), channelForTrack(0), 60, 64);
    violin.addNote(ticksFromQuarters(1), ticksFromQuarters(3), channelForTrack(0), 62, 64);
    const MidiTick grace = ticksFromQuarters(3);
    violin.addNote(grace, grace + GRACE_NOTE_TICKS, channelForTrack(0), 64, 64);
    MidiTrack& flute = file.addTrack();
    flute.addProgramChange(0, channelForTrack(9), generalMidiProgram("flt"));
    flute.addNote(0, ticksFromQuarters(2), channelForTrack(9), 67, 80);
    flute.addNote(ticksFromQuarters(1), ticksFromQuarters(2.5), channelForTrack(9), 67, 80);
    return file.write();
}

bool hasMido() { return runCommand(PYTHON + " -c 'import mido'").status == 0; }

}  // namespace

TEST(MidiReadByMido, NotesAndTimesThroughTheTempoMap)
{
    if (!hasMido()) {
        GTEST_SKIP() << "mido is absent (apt-get install python3-mido)";
    }
    const std::string path = tempPath("sample.mid");
    writeFile(path, sampleFile());
    const auto result =
        runCommand(PYTHON + " " + TONARIA_SOURCE_DIR + "/tests/midi/mido_notes.py " + path);
    std::remove(path.c_str());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    // Quarters last 0.5 s up to the third, 1 s after it.
    EXPECT_EQ(result.out,
              "1 0 60 64 0.000000 0.500000\n"
              "1 0 62 64 0.500000 2.000000\n"
              "1 0 64 64 2.000000 2.062500\n"
              "2 10 67 80 0.000000 0.500000\n"
              "2 10 67 80 0.500000 1.500000\n");
}

TEST(MidiReadByMido, TheHelperReportsUnpairedNotes)
{
    if (!hasMido()) {
        GTEST_SKIP() << "mido is absent (apt-get install python3-mido)";
    }
    // A NoteOn that is never released, written by hand: the helper must not
    // pass it silently, or the later comparisons would prove nothing.
    const std::string track = std::string("\x00\x90\x3C\x40\x83\x60\xFF\x2F\x00", 9);
    const std::string bytes = std::string("MThd\0\0\0\x06\0\x01\0\x01\x03\xC0", 14) + "MTrk" +
                              std::string("\0\0\0", 3) + static_cast<char>(track.size()) + track;
    const std::string path = tempPath("unpaired.mid");
    writeFile(path, bytes);
    const auto result =
        runCommand(PYTHON + " " + TONARIA_SOURCE_DIR + "/tests/midi/mido_notes.py " + path);
    std::remove(path.c_str());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "track 0: key 60 on channel 0 never released\n");
    EXPECT_EQ(result.out, "0 0 60 64 0.000000 0.250000\n");
}

TEST(MidiPlayedByTimidity, RendersTheWholeFile)
{
    if (runCommand("command -v timidity").status != 0) {
        GTEST_SKIP() << "timidity is absent (apt-get install timidity)";
    }
    const std::string midi = tempPath("play.mid");
    const std::string wav = tempPath("play.wav");
    writeFile(midi, sampleFile());
    const auto result = runCommand("timidity -Ow -o " + wav + " " + midi);
    std::ifstream in(wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(midi.c_str());
    std::remove(wav.c_str());
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_GT(bytes.size(), 44u);
    ASSERT_EQ(bytes.substr(0, 4), "RIFF");
    // Duration from the format chunk's byte rate and the data chunk's size.
    auto number = [&bytes](std::size_t at, int size) {
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; i--) {
            value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
        }
        return value;
    };
    double byteRate = 0;
    double dataBytes = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + number(at + 4, 4)) {
        const std::string id = bytes.substr(at, 4);
        if (id == "fmt ") {
            byteRate = number(at + 16, 4);
        } else if (id == "data") {
            dataBytes = number(at + 4, 4);
            break;
        }
    }
    ASSERT_GT(byteRate, 0);
    // The last release is at 2.0625 s; the player adds its instruments'
    // release tails.
    const double seconds = dataBytes / byteRate;
    EXPECT_GE(seconds, 2.0625 - 0.5);
    EXPECT_LE(seconds, 2.0625 + 3.5);
}
