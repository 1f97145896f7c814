/*
 * Checks the MIDI writer from single length quantities up to whole files. Tracks are filled
 * through the add calls in deliberately awkward orders, then written, and the result is compared
 * either byte for byte or as events read back by readMidi. The byte tests fix the packing: delta
 * times, running status, chunk lengths and meta events. The event tests fix what is heard: which
 * note releases a key, where a key is struck again, and how tracks sharing a channel affect each
 * other. Bad arguments are expected to fail as fatal errors with exact messages.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FatalTesting.h"
#include "MidiReader.h"
#include "tonaria/midi/MidiFile.h"
#include "tonaria/midi/MidiValues.h"

using namespace tonaria;
using tonaria::testing_support::readMidi;
using tonaria::testing_support::ReadEvent;

namespace {

// Taking ints lets a table mix characters, decimal numbers and hex, and the cast keeps each as one
// byte. Zero bytes survive too, where a plain string literal would end at the first of them.
std::string bytesOf(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// The bytes of a track chunk (after "MTrk" and its length) of a file with
// only that track.
std::string trackBody(const MidiTrack& track)
{
    std::string out;
    track.write(out);
    // A mismatch here is recorded but does not stop the helper; with fewer than eight bytes the
    // substr below throws std::out_of_range.
    EXPECT_EQ(out.substr(0, 4), "MTrk");
    return out.substr(8);
}

// The note messages of each track of the file, as "tick on|off key" words.
std::vector<std::vector<std::string>> noteMessages(const MidiFile& file)
{
    std::vector<std::vector<std::string>> tracks;
    for (const auto& track : readMidi(file.write()).tracks) {
        std::vector<std::string>& words = tracks.emplace_back();
        for (const ReadEvent& e : track) {
            // The high four bits of a status byte are the kind of message, the low four the
            // channel. Meta events, with status 0xFF, give 0xF0 here and so are left out along
            // with program changes.
            const int kind = e.status & 0xF0;
            if (kind == 0x80 || kind == 0x90) {
                // Channel 0 gets no suffix, so a word such as "480 on 60" means channel 0 and "480
                // on 60 ch1" channel 1. Velocities are not part of the word.
                words.push_back(std::to_string(e.tick) + (kind == 0x90 ? " on " : " off ") +
                                std::to_string(e.data1) +
                                ((e.status & 0x0F) != 0 ? " ch" + std::to_string(e.status & 0x0F) : ""));
            }
        }
    }
    return tracks;
}

// The same of the only track.
std::vector<std::string> noteMessages(const MidiTrack& track)
{
    // The track is copied into a file of its own, so it is written without the influence of any
    // other track.
    MidiFile file;
    file.addTrack() = track;
    return noteMessages(file).at(0);
}

}  // namespace

TEST(MidiVariableLength, BytesAtTheBoundaries)
{
    // Each byte holds seven bits, highest group first, and all but the last have the top bit set.
    // So 960 = 7 * 128 + 64 becomes 0x87 0x40, and 128 = 1 * 128 + 0 becomes 0x81 0x00. The pairs
    // sit on both sides of each change in length.
    const std::pair<std::uint64_t, std::string> cases[] = {
        {0, bytesOf({0x00})},
        {127, bytesOf({0x7F})},
        {128, bytesOf({0x81, 0x00})},
        {16383, bytesOf({0xFF, 0x7F})},
        {16384, bytesOf({0x81, 0x80, 0x00})},
        {(1u << 21) - 1, bytesOf({0xFF, 0xFF, 0x7F})},
        {1u << 21, bytesOf({0x81, 0x80, 0x80, 0x00})},
        {(1u << 28) - 1, bytesOf({0xFF, 0xFF, 0xFF, 0x7F})},
        {960, bytesOf({0x87, 0x40})},
    };
    for (const auto& [value, expected] : cases) {
        // The leading x must survive: the function appends to what is there and does not replace
        // it.
        std::string out = "x";
        appendVariableLength(out, value);
        EXPECT_EQ(out, "x" + expected) << value;
    }
}

TEST(MidiVariableLength, BeyondFourBytesIsFatal)
{
    std::string out;
    // Four bytes of seven bits hold 28 bits, so 1 << 28 is the first value that does not fit.
    EXPECT_FATAL(appendVariableLength(out, 1u << 28), Stream::Error,
                 "Error: MIDI variable-length quantity 268435456 is beyond the largest, 268435455");
    // A delta time that long, within a track, is the same failure; one just
    // short of it is written.
    for (const MidiTick gap : {MidiTick{MAX_VARIABLE_LENGTH}, MidiTick{MAX_VARIABLE_LENGTH} + 1}) {
        MidiTrack track;
        track.addNote(0, 1, 0, 60, 64);
        // The first note is released at tick 1 and this one starts at 1 + gap, so the delta time
        // between the two events is exactly gap.
        track.addNote(1 + gap, 2 + gap, 0, 60, 64);
        if (gap == MAX_VARIABLE_LENGTH) {
            // The NoteOn and NoteOff of the first note take four bytes each, which puts the long
            // delta time at offset 8.
            EXPECT_EQ(trackBody(track).substr(8, 4), bytesOf({0xFF, 0xFF, 0xFF, 0x7F}));
        } else {
            // Adding the notes succeeds; the failure comes only on writing, when the delta times
            // are worked out.
            EXPECT_FATAL(trackBody(track), Stream::Error,
                         "Error: MIDI variable-length quantity 268435456 is beyond the largest, 268435455");
        }
    }
}

TEST(MidiFile, OneNoteByteForByte)
{
    MidiFile file;
    MidiTrack& conductor = file.addTrack();
    conductor.addTempo(0, microsecondsPerQuarter(120));
    conductor.setName("A");
    MidiTrack& piano = file.addTrack();
    piano.addProgramChange(0, 0, generalMidiProgram("piano"));
    piano.addNote(0, ticksFromQuarters(1.0), 0, 60, 64);

    // Both chunk lengths come to 16: name 5, tempo 7 and end of track 4 in the first; program 3,
    // NoteOn 4, NoteOff 5 and end of track 4 in the second. The division 0x03C0 is 960, and
    // 60000000 / 120 gives the tempo 500000, or 0x07A120.
    const std::string expected = bytesOf({
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x03, 0xC0,  // format 1, two tracks, 960
        'M', 'T', 'r', 'k', 0, 0, 0, 16,                          //
        0x00, 0xFF, 0x03, 1, 'A',                                 // name first, though added last
        0x00, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20,                    // 500000 us a quarter
        0x00, 0xFF, 0x2F, 0,                                      //
        'M', 'T', 'r', 'k', 0, 0, 0, 16,                          //
        0x00, 0xC0, 0,                                            // program before the note
        0x00, 0x90, 60, 64,                                       //
        0x87, 0x40, 0x80, 60, 64,                                 // 960 ticks later
        0x00, 0xFF, 0x2F, 0,                                      //
    });
    EXPECT_EQ(file.write(), expected);
}

TEST(MidiFile, RunningStatusWithinChannelMessagesAndNotAcrossMetas)
{
    MidiTrack track;
    track.addNote(0, 960, 0, 60, 64);
    track.addText(480, MidiText::Text, "x");
    track.addNote(480, 960, 0, 62, 70);
    track.addNote(0, 960, 0, 64, 64);
    track.setEnd(1920);
    // The delta 0x83 0x60 is 3 * 128 + 96 = 480 ticks. The note on key 62 is struck with velocity
    // 70 but released with 64, so the NoteOff does not repeat the velocity of its NoteOn. After
    // the last release at 960, the end of track waits another 960 ticks to reach 1920.
    const std::string expected = bytesOf({
        0x00, 0x90, 60, 64,                    //
        0x00, 64, 64,                          // running status
        0x83, 0x60, 0xFF, 0x01, 1, 'x',        // meta at 480...
        0x00, 0x90, 62, 70,                    // ...so the status is sent again
        0x83, 0x60, 0x80, 60, 64, 0x00, 62, 64, 0x00, 64, 64,  // offs in the order added
        0x87, 0x40, 0xFF, 0x2F, 0,             // end of track at setEnd's tick
    });
    EXPECT_EQ(trackBody(track), expected);
}

TEST(MidiFile, NoteRules)
{
    struct Note {
        MidiTick start, end;
        int channel, key;
    };
    struct Case {
        const char* what;
        std::vector<Note> notes;
        std::vector<std::string> expected;
    };
    // A key sounds until the latest end of the notes holding it, and striking it again first
    // releases it at that tick. In the chain of three, the strike at 500 belongs to a note ending
    // at 700, but the first note holds the key to 1000, so the release comes only with the strike
    // at 960. The last release is then at 1200.
    const Case cases[] = {
        {"overlap: struck again where the second starts, released at its end",
         {{0, 960, 0, 60}, {480, 1440, 0, 60}},
         {"0 on 60", "480 off 60", "480 on 60", "1440 off 60"}},
        {"a short note inside a long one does not release the long one",
         {{0, 1920, 0, 60}, {480, 960, 0, 60}},
         {"0 on 60", "480 off 60", "480 on 60", "1920 off 60"}},
        {"a chain of three, added out of order",
         {{960, 1200, 0, 60}, {0, 1000, 0, 60}, {500, 700, 0, 60}},
         {"0 on 60", "500 off 60", "500 on 60", "960 off 60", "960 on 60", "1200 off 60"}},
        {"notes of one key starting together are one note to the latest end",
         {{0, 480, 0, 60}, {0, 960, 0, 60}},
         {"0 on 60", "960 off 60"}},
        {"the same key on other channels is another key",
         {{0, 960, 0, 60}, {480, 1440, 1, 60}},
         {"0 on 60", "480 on 60 ch1", "960 off 60", "1440 off 60 ch1"}},
        {"at one tick NoteOffs come first, whatever the order added",
         {{480, 960, 0, 60}, {0, 480, 0, 60}, {0, 480, 0, 64}, {480, 960, 0, 67}},
         {"0 on 60", "0 on 64", "480 off 60", "480 off 64", "480 on 60", "480 on 67", "960 off 60",
          "960 off 67"}},
        {"a note whose end is not after its start sounds one tick",
         {{480, 480, 0, 60}, {960, 100, 0, 62}},
         {"480 on 60", "481 off 60", "960 on 62", "961 off 62"}},
    };
    for (const Case& c : cases) {
        MidiTrack track;
        for (const Note& n : c.notes) {
            // The velocity is the same throughout because noteMessages does not report it.
            track.addNote(n.start, n.end, n.channel, n.key, 64);
        }
        EXPECT_EQ(noteMessages(track), c.expected) << c.what;
    }
}

// Two tracks: the rules hold per channel across them, each NoteOff in the
// track of its NoteOn, a tick early where the other track strikes the key.
TEST(MidiFile, NoteRulesPerChannelAcrossTracks)
{
    struct Note {
        int track;
        MidiTick start, end;
        int channel, key;
    };
    struct Case {
        const char* what;
        std::vector<Note> notes;
        std::vector<std::string> first, second;
    };
    // In the first case the second track strikes at 480, so the first releases at 479, and the
    // remaining length up to 1920 passes to the second track's note. Releasing a tick early keeps
    // the result independent of which track a player handles first at one tick. The one-tick note
    // is the exception: a tick before 1 would be its own start at 0, so it is released at 1.
    const Case cases[] = {
        {"a short note of the second track inside a long one of the first",
         {{0, 0, 1920, 0, 60}, {1, 480, 960, 0, 60}},
         {"0 on 60", "479 off 60"},
         {"480 on 60", "1920 off 60"}},
        {"the first track strikes while the second sounds, added in either order",
         {{1, 0, 960, 0, 60}, {0, 480, 1440, 0, 60}},
         {"480 on 60", "1440 off 60"},
         {"0 on 60", "479 off 60"}},
        {"one after the other: released a tick before the other track strikes",
         {{1, 0, 480, 0, 62}, {0, 480, 960, 0, 62}},
         {"480 on 62", "960 off 62"},
         {"0 on 62", "479 off 62"}},
        {"struck together: one note in the first track, to the latest end",
         {{1, 0, 1920, 0, 64}, {0, 0, 480, 0, 64}},
         {"0 on 64", "1920 off 64"},
         {}},
        {"a note of one tick is released where the other strikes",
         {{0, 0, 1, 0, 60}, {1, 1, 480, 0, 60}},
         {"0 on 60", "1 off 60"},
         {"1 on 60", "480 off 60"}},
        {"other channels, or other keys, are left alone",
         {{0, 0, 960, 0, 60}, {1, 480, 1440, 1, 60}, {1, 480, 1440, 0, 62}},
         {"0 on 60", "960 off 60"},
         {"480 on 60 ch1", "480 on 62", "1440 off 60 ch1", "1440 off 62"}},
    };
    for (const Case& c : cases) {
        MidiFile file;
        // Both tracks are made before any note is added, since some cases begin with the second
        // track and one leaves it without notes.
        file.addTrack();
        file.addTrack();
        for (const Note& n : c.notes) {
            file.track(static_cast<std::size_t>(n.track)).addNote(n.start, n.end, n.channel, n.key, 64);
        }
        const auto tracks = noteMessages(file);
        EXPECT_EQ(tracks.at(0), c.first) << c.what;
        EXPECT_EQ(tracks.at(1), c.second) << c.what;
    }
    // A track written alone knows nothing of the others.
    MidiFile file;
    file.addTrack().addNote(0, 1920, 0, 60, 64);
    file.addTrack().addNote(480, 960, 0, 60, 64);
    // Within the file the strike at 480 in the second track would cut this note at 479; written
    // alone it keeps its full length to 1920.
    EXPECT_EQ(noteMessages(file.track(0)), (std::vector<std::string>{"0 on 60", "1920 off 60"}));
}

TEST(MidiFile, OtherEventsFallBetweenNoteOffsAndNoteOnsAtOneTick)
{
    MidiTrack track;
    track.addNote(480, 960, 0, 62, 64);
    track.addNote(0, 480, 0, 60, 64);
    track.addProgramChange(480, 0, 40);
    track.addTempo(480, 400000);
    MidiFile file;
    file.addTrack() = track;
    // Gathers the status bytes at tick 480 in file order. The reader fills in statuses left out by
    // running status, so each event counts with its real one.
    std::vector<int> statuses;
    const auto read = readMidi(file.write());
    for (const ReadEvent& e : read.tracks.at(0)) {
        if (e.tick == 480) {
            statuses.push_back(e.status);
        }
    }
    // The release of key 60 comes first, then the program change and the tempo in the order added,
    // then the strike of key 62. With the program change ahead of the NoteOn, the note struck at
    // that tick already sounds with the new program.
    EXPECT_EQ(statuses, (std::vector<int>{0x80, 0xC0, 0xFF, 0x90}));
}

TEST(MidiFile, ManyOverlappingNotesOfOneKeyStayPaired)
{
    // Every note overlaps the next thousand: a writer that tracked sounding
    // notes by scanning them would be slow here, one that counted them
    // wrongly would leave NoteOns unpaired.
    constexpr int count = 100000;
    MidiTrack track;
    // Notes are added from last to first, so the writer has to put them in order itself.
    // Alternating channels leaves strikes on one channel 20 ticks apart while each note lasts
    // 10000, so the key is still held at every strike after a channel's first.
    for (int i = count - 1; i >= 0; i--) {
        track.addNote(i * 10, i * 10 + 10000, i % 2, 60, 64);
    }
    MidiFile file;
    file.addTrack() = track;
    std::map<int, int> sounding;
    std::map<int, int> onsets;
    std::int64_t lastRelease = 0;
    const auto read = readMidi(file.write());
    for (const ReadEvent& e : read.tracks.at(0)) {
        const int channel = e.status & 0x0F;
        if ((e.status & 0xF0) == 0x90) {
            // The count is compared before it changes: a NoteOn must find 0 and a NoteOff must
            // find 1. A new map entry starts at 0. The assertion ends the test at the first wrong
            // event instead of reporting thousands.
            ASSERT_EQ(sounding[channel]++, 0) << "NoteOn of a sounding key at " << e.tick;
            onsets[channel]++;
        } else if ((e.status & 0xF0) == 0x80) {
            ASSERT_EQ(sounding[channel]--, 1) << "NoteOff of a silent key at " << e.tick;
            lastRelease = e.tick;
        }
    }
    // No two notes of a channel start together, so none are merged and each keeps its own NoteOn.
    EXPECT_EQ(onsets[0] + onsets[1], count);
    // The last note starts at 999990 and lasts 10000 ticks, so the final release is at 1009990.
    EXPECT_EQ(lastRelease, (count - 1) * 10 + 10000);
}

TEST(MidiFile, MetaEventsAndTheirBytes)
{
    MidiTrack track;
    EXPECT_TRUE(track.addTimeSignature(0, 6, 8));
    // The file stores the denominator as a power of two, so 3 cannot be written. The call returns
    // false and adds nothing, as the bytes below confirm, rather than failing as a fatal error.
    EXPECT_FALSE(track.addTimeSignature(0, 3, 3));
    EXPECT_TRUE(track.addKeySignature(0, -3, KeyMode::Minor));
    // Key signatures run from seven flats to seven sharps, so 8 is refused in the same way.
    EXPECT_FALSE(track.addKeySignature(0, 8, KeyMode::Major));
    track.addText(0, MidiText::Marker, "Trio");
    // The time signature stores 8 as its power of two, 3; its 36 is a dotted quarter at 24 MIDI
    // clocks a quarter, and its 8 the number of 32nds in a quarter. The key's 0xFD is -3 as a
    // signed byte, and the 1 after it means minor.
    EXPECT_EQ(trackBody(track), bytesOf({
                                    0x00, 0xFF, 0x58, 4, 6, 3, 36, 8,  //
                                    0x00, 0xFF, 0x59, 2, 0xFD, 1,      //
                                    0x00, 0xFF, 0x06, 4, 'T', 'r', 'i', 'o',
                                    0x00, 0xFF, 0x2F, 0,
                                }));
}

TEST(MidiFile, LongTextLengthIsAVariableLengthQuantity)
{
    MidiTrack track;
    track.setName(std::string(200, 'n'));
    const std::string body = trackBody(track);
    // 200 = 1 * 128 + 72, so the length takes two bytes, 0x81 0x48.
    EXPECT_EQ(body.substr(0, 5), bytesOf({0x00, 0xFF, 0x03, 0x81, 0x48}));
    // Five bytes up to the end of the length, 200 of text and four for the end of track.
    EXPECT_EQ(body.size(), 5u + 200u + 4u);
}

TEST(MidiFile, CallerFaultsAreFatal)
{
    MidiTrack track;
    EXPECT_FATAL(track.addNote(0, 1, 16, 60, 64), Stream::Error, "Error: MIDI channel 16 is outside 0 to 15");
    EXPECT_FATAL(track.addNote(0, 1, 0, 128, 64), Stream::Error, "Error: MIDI key 128 is outside 0 to 127");
    EXPECT_FATAL(track.addNote(0, 1, 0, -1, 64), Stream::Error, "Error: MIDI key -1 is outside 0 to 127");
    // In MIDI a NoteOn with velocity 0 counts as a release, so it cannot stand for a struck note.
    EXPECT_FATAL(track.addNote(0, 1, 0, 60, 0), Stream::Error, "Error: MIDI velocity 0 is outside 1 to 127");
    EXPECT_FATAL(track.addNote(-1, 1, 0, 60, 64), Stream::Error, "Error: MIDI event at negative tick -1");
    EXPECT_FATAL(track.addProgramChange(0, 0, 128), Stream::Error, "Error: MIDI program 128 is outside 0 to 127");
    EXPECT_FATAL(track.addTempo(0, 0), Stream::Error,
                 "Error: MIDI tempo of 0 microseconds per quarter is outside 1 to 16777215");
    // The tempo event has three bytes for its value, so 1 << 24 is the first that does not fit.
    EXPECT_FATAL(track.addTempo(0, 1u << 24), Stream::Error,
                 "Error: MIDI tempo of 16777216 microseconds per quarter is outside 1 to 16777215");
    // Each refused call must leave the track as it was, with no half-added note.
    EXPECT_EQ(track.size(), 0u);
}

TEST(MidiFile, WritingTwiceGivesTheSameBytes)
{
    MidiFile file;
    MidiTrack& track = file.addTrack();
    track.addNote(0, 960, 0, 60, 64);
    // This overlaps the note before it, so writing has to split and move releases. The second
    // write shows that this work does not alter the stored notes.
    track.addNote(480, 1440, 0, 60, 64);
    MidiTrack& other = file.addTrack();
    other.addNote(0, 10, 3, 70, 100);
    track.setName("first");  // references stay valid after another track is added
    const std::string once = file.write();
    EXPECT_EQ(file.write(), once);
    const auto read = readMidi(once);
    EXPECT_EQ(read.format, 1);
    EXPECT_EQ(read.division, TICKS_PER_QUARTER);
    // Stops the test here if a track is lost, since the next line indexes the first one.
    ASSERT_EQ(read.tracks.size(), 2u);
    // The name was set after the notes and still comes first in the track.
    EXPECT_EQ(read.tracks[0].front().data, "first");
}
