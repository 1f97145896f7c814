#ifndef TONARIA_MIDI_MIDIFILE_H
#define TONARIA_MIDI_MIDIFILE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Standard MIDI Files, written by hand: format 1, TICKS_PER_QUARTER ticks
// per quarter note, running status for channel messages. The writer only
// builds bytes; where they go is the caller's business.
//
//     tonaria::MidiFile file;
//     tonaria::MidiTrack& conductor = file.addTrack();
//     conductor.setName("Minuet");
//     conductor.addTempo(0, tonaria::microsecondsPerQuarter(120));
//     tonaria::MidiTrack& piano = file.addTrack();
//     piano.addProgramChange(0, 0, tonaria::generalMidiProgram("piano"));
//     piano.addNote(0, tonaria::ticksFromQuarters(1.0), 0, 60, 64);
//     std::string bytes = file.write();
namespace tonaria {

// Absolute time in ticks from the start of the file.
using MidiTick = std::int64_t;

// The division of every file written here.
constexpr int TICKS_PER_QUARTER = 960;

// The largest number a variable-length quantity holds (four bytes of seven
// bits): the longest delta time and the longest meta event.
constexpr std::uint32_t MAX_VARIABLE_LENGTH = (1u << 28) - 1;

// Appends value as a variable-length quantity: seven bits a byte, most
// significant first, the top bit set on every byte but the last. A value
// beyond MAX_VARIABLE_LENGTH is fatal (a gap of some 280,000 quarter
// notes between two events of a track, or a text of 256 MB).
void appendVariableLength(std::string& out, std::uint64_t value);

// The slowest tempo a tempo meta holds: 24 bits of microseconds a quarter.
constexpr std::uint32_t MAX_MICROSECONDS_PER_QUARTER = 0xFFFFFF;

// The kinds of text meta event.
enum class MidiText : std::uint8_t {
    Text = 0x01,
    Copyright = 0x02,
    TrackName = 0x03,
    InstrumentName = 0x04,
    Lyric = 0x05,
    Marker = 0x06,
    CuePoint = 0x07,
};

enum class KeyMode : std::uint8_t { Major = 0, Minor = 1 };

// One track: events at absolute ticks, in any order; write() puts them in
// time order. At one tick the order is: NoteOffs, then every other event in
// the order it was added, then NoteOns, so that a note ending where another
// begins never cuts the new one short and a program change or tempo is in
// force before the notes it concerns.
//
// Channels are 0 to 15 (channel 10 of the manuals is 9), keys and programs
// 0 to 127, velocities 1 to 127; ticks are not negative. Anything else is a
// fault of the caller and fatal.
class MidiTrack {
public:
    // A note of this key on this channel from start to end. The writer keeps
    // the note rules:
    // - a note whose end is not after its start sounds for one tick from
    //   its start (callers that want a longer one, such as a grace note,
    //   pass their own end: see GRACE_NOTE_TICKS);
    // - notes of one key on one channel that overlap never silence each
    //   other: where a note starts while the key sounds, the key is struck
    //   again (NoteOff and NoteOn at that tick) and it is released when the
    //   last of the overlapping notes ends. Notes of one key that start
    //   together are one note, to the latest end, at the velocity of the
    //   first added. So each NoteOn is followed by exactly one NoteOff of its
    //   key and channel before the next NoteOn of them.
    // MidiFile::write keeps these rules per channel across every track of
    // the file (see there); MidiTrack::write sees this track's notes only.
    void addNote(MidiTick start, MidiTick end, int channel, int key, int velocity);
    // Room for this many more notes: a caller that knows its count spares
    // the track's growth (on a large score, copies of hundreds of MB).
    void reserveNotes(std::size_t count) { notes_.reserve(notes_.size() + count); }

    void addProgramChange(MidiTick tick, int channel, int program);

    // A control change: controller and value 0 to 127 (64, the sustain
    // pedal: 127 pressed, 0 released).
    void addControlChange(MidiTick tick, int channel, int controller, int value);

    // A tempo meta event; see microsecondsPerQuarter. Zero, or more than
    // MAX_MICROSECONDS_PER_QUARTER, is fatal.
    void addTempo(MidiTick tick, std::uint32_t microsecondsPerQuarter);

    // A time-signature meta event; see timeSignatureData. Returns false, and
    // adds nothing, for a signature MIDI cannot state.
    bool addTimeSignature(MidiTick tick, int numerator, int denominator);

    // A key-signature meta event: accidentals sharps (> 0) or flats (< 0).
    // Returns false, and adds nothing, beyond seven of either.
    bool addKeySignature(MidiTick tick, int accidentals, KeyMode mode);

    // A text meta event of this kind, its bytes as they are.
    void addText(MidiTick tick, MidiText kind, std::string_view text);

    // The track's name: a track-name meta event that comes first, at tick 0.
    // A second call replaces the first.
    void setName(std::string_view name);

    // The end of track comes at the last event, or at this tick if later.
    void setEnd(MidiTick tick);

    // The number of events added (a note counts once).
    std::size_t size() const { return notes_.size() + events_.size(); }

    // Appends the whole chunk, "MTrk" and its length included, as the only
    // track that plays on its channels.
    void write(std::string& out) const;

private:
    friend class MidiFile;
    struct Note {
        MidiTick start;
        MidiTick end;
        std::uint32_t order;
        std::uint8_t channel;
        std::uint8_t key;
        std::uint8_t velocity;
    };
    // A channel message (status below 0xF0, with one or two data bytes) or
    // a meta event (status 0xFF, type in data1, payload in the text pool).
    struct Event {
        MidiTick tick;
        std::uint32_t order;
        std::uint8_t rank;
        std::uint8_t status;
        std::uint8_t data1;
        std::uint8_t data2;
        std::uint32_t textOffset;
        std::uint32_t textLength;
    };

    static bool earlier(const Event& a, const Event& b);
    std::uint32_t nextOrder();
    // A channel message of this status (its high nibble) and data bytes.
    void addChannelMessage(MidiTick tick, std::uint8_t status, int channel, std::uint8_t data1, std::uint8_t data2);
    void addMeta(MidiTick tick, std::uint8_t type, std::string_view payload);
    // A meta event of these data bytes, if there are any.
    template <std::size_t N>
    bool addMetaIfAny(MidiTick tick, std::uint8_t type, const std::optional<std::array<std::uint8_t, N>>& data)
    {
        if (!data) {
            return false;
        }
        addMeta(tick, type, std::string_view(reinterpret_cast<const char*>(data->data()), N));
        return true;
    }
    // The NoteOns and NoteOffs of one track, each in time order.
    struct NoteEvents {
        std::vector<Event> ons;
        std::vector<Event> offs;
    };
    // The note messages of these tracks, played together, by the rules of
    // addNote per channel across all of them; one entry per track.
    static std::vector<NoteEvents> noteEvents(const std::vector<const MidiTrack*>& tracks);
    void writeChunk(std::string& out, NoteEvents notes) const;

    std::vector<Note> notes_;
    std::vector<Event> events_;
    std::string texts_;
    std::string name_;
    bool named_ = false;
    MidiTick end_ = 0;
    std::uint32_t order_ = 0;
};

// A format 1 file: by convention the first track is the conductor track
// (tempo map, time and key signatures) and the others hold the notes.
//
// Tracks that share a channel share its keys: a player has one state per
// key and channel, whichever track a message comes from. So the note rules
// hold per channel across every track that uses it: a note that starts
// while its key sounds from another track strikes it again, and the key is
// released when the last of the overlapping notes ends, wherever that
// note is. Each NoteOff stands in the track of the NoteOn it ends, so that
// every track pairs its own notes. Players order the events of one tick
// across tracks each their own way, so a NoteOff that would fall at the
// tick where another track strikes its key and channel comes a tick
// earlier (unless its note is no longer than that). Tracks of channels of
// their own are written as they would be alone.
class MidiFile {
public:
    // A new empty track at the end; the reference stays valid while the
    // file lives.
    MidiTrack& addTrack();

    std::size_t trackCount() const { return tracks_.size(); }
    MidiTrack& track(std::size_t index) { return tracks_.at(index); }

    // The whole file. More than 65535 tracks is fatal.
    std::string write() const;

private:
    std::deque<MidiTrack> tracks_;
};

}  // namespace tonaria

#endif
