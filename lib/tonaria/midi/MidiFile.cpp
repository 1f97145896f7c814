#include "tonaria/midi/MidiFile.h"

#include <algorithm>
#include <limits>

#include "tonaria/foundation/Fatal.h"
#include "tonaria/midi/MidiValues.h"

namespace tonaria {

namespace {

// Where events fall among the others at one tick.
constexpr std::uint8_t RANK_NOTE_OFF = 0;
constexpr std::uint8_t RANK_OTHER = 1;
constexpr std::uint8_t RANK_NOTE_ON = 2;

constexpr std::uint8_t STATUS_NOTE_OFF = 0x80;
constexpr std::uint8_t STATUS_NOTE_ON = 0x90;
constexpr std::uint8_t STATUS_CONTROL = 0xB0;
constexpr std::uint8_t STATUS_PROGRAM = 0xC0;
constexpr std::uint8_t STATUS_META = 0xFF;

constexpr std::uint8_t META_TEMPO = 0x51;
constexpr std::uint8_t META_TIME_SIGNATURE = 0x58;
constexpr std::uint8_t META_KEY_SIGNATURE = 0x59;
constexpr std::uint8_t META_END_OF_TRACK = 0x2F;

// NoteOffs are sent with the release velocity of a device that has none.
constexpr std::uint8_t RELEASE_VELOCITY = 64;

void checkTick(MidiTick tick)
{
    if (tick < 0) {
        fatal(Stream::Error, "Error: MIDI event at negative tick ", tick);
    }
}

std::uint8_t checkedByte(int value, int low, int high, const char* what)
{
    if (value < low || value > high) {
        fatal(Stream::Error, "Error: MIDI ", what, ' ', value, " is outside ", low, " to ", high);
    }
    return static_cast<std::uint8_t>(value);
}

void appendBigEndian(std::string& out, std::uint64_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

void appendMeta(std::string& out, std::uint8_t type, std::string_view payload)
{
    out.push_back(static_cast<char>(STATUS_META));
    out.push_back(static_cast<char>(type));
    appendVariableLength(out, payload.size());
    out.append(payload);
}

}  // namespace

void appendVariableLength(std::string& out, std::uint64_t value)
{
    if (value > MAX_VARIABLE_LENGTH) {
        fatal(Stream::Error, "Error: MIDI variable-length quantity ", value, " is beyond the largest, ",
              MAX_VARIABLE_LENGTH);
    }
    int shift = 21;
    while (shift > 0 && (value >> shift) == 0) {
        shift -= 7;
    }
    for (; shift > 0; shift -= 7) {
        out.push_back(static_cast<char>(0x80 | ((value >> shift) & 0x7F)));
    }
    out.push_back(static_cast<char>(value & 0x7F));
}

std::uint32_t MidiTrack::nextOrder()
{
    if (order_ == std::numeric_limits<std::uint32_t>::max()) {
        fatal(Stream::Error, "Error: too many events in one MIDI track");
    }
    return order_++;
}

void MidiTrack::addNote(MidiTick start, MidiTick end, int channel, int key, int velocity)
{
    checkTick(start);
    Note note{};
    note.start = start;
    note.end = std::max(end, start + 1);
    note.channel = checkedByte(channel, 0, 15, "channel");
    note.key = checkedByte(key, 0, 127, "key");
    note.velocity = checkedByte(velocity, 1, 127, "velocity");
    note.order = nextOrder();
    notes_.push_back(note);
}

void MidiTrack::addChannelMessage(MidiTick tick, std::uint8_t status, int channel, std::uint8_t data1,
                                  std::uint8_t data2)
{
    checkTick(tick);
    Event event{};
    event.tick = tick;
    event.rank = RANK_OTHER;
    event.status = static_cast<std::uint8_t>(status | checkedByte(channel, 0, 15, "channel"));
    event.data1 = data1;
    event.data2 = data2;
    event.order = nextOrder();
    events_.push_back(event);
}

void MidiTrack::addProgramChange(MidiTick tick, int channel, int program)
{
    addChannelMessage(tick, STATUS_PROGRAM, channel, checkedByte(program, 0, 127, "program"), 0);
}

void MidiTrack::addControlChange(MidiTick tick, int channel, int controller, int value)
{
    addChannelMessage(tick, STATUS_CONTROL, channel, checkedByte(controller, 0, 127, "controller"),
                      checkedByte(value, 0, 127, "controller value"));
}

void MidiTrack::addMeta(MidiTick tick, std::uint8_t type, std::string_view payload)
{
    checkTick(tick);
    if (payload.size() > MAX_VARIABLE_LENGTH ||
        texts_.size() > std::numeric_limits<std::uint32_t>::max() - payload.size()) {
        fatal(Stream::Error, "Error: MIDI meta event texts beyond 4 GB in one track");
    }
    Event event{};
    event.tick = tick;
    event.rank = RANK_OTHER;
    event.status = STATUS_META;
    event.data1 = type;
    event.textOffset = static_cast<std::uint32_t>(texts_.size());
    event.textLength = static_cast<std::uint32_t>(payload.size());
    event.order = nextOrder();
    texts_.append(payload);
    events_.push_back(event);
}

void MidiTrack::addTempo(MidiTick tick, std::uint32_t microsecondsPerQuarter)
{
    if (microsecondsPerQuarter == 0 || microsecondsPerQuarter > MAX_MICROSECONDS_PER_QUARTER) {
        fatal(Stream::Error, "Error: MIDI tempo of ", microsecondsPerQuarter,
              " microseconds per quarter is outside 1 to ", MAX_MICROSECONDS_PER_QUARTER);
    }
    std::string payload;
    appendBigEndian(payload, microsecondsPerQuarter, 3);
    addMeta(tick, META_TEMPO, payload);
}

bool MidiTrack::addTimeSignature(MidiTick tick, int numerator, int denominator)
{
    return addMetaIfAny(tick, META_TIME_SIGNATURE, timeSignatureData(numerator, denominator));
}

bool MidiTrack::addKeySignature(MidiTick tick, int accidentals, KeyMode mode)
{
    return addMetaIfAny(tick, META_KEY_SIGNATURE, keySignatureData(accidentals, mode));
}

void MidiTrack::addText(MidiTick tick, MidiText kind, std::string_view text)
{
    addMeta(tick, static_cast<std::uint8_t>(kind), text);
}

void MidiTrack::setName(std::string_view name)
{
    if (name.size() > MAX_VARIABLE_LENGTH) {
        fatal(Stream::Error, "Error: MIDI track name beyond ", MAX_VARIABLE_LENGTH, " bytes");
    }
    name_.assign(name);
    named_ = true;
}

void MidiTrack::setEnd(MidiTick tick)
{
    checkTick(tick);
    end_ = std::max(end_, tick);
}

// Time order at one tick: by rank, then in the order added.
bool MidiTrack::earlier(const Event& a, const Event& b)
{
    if (a.tick != b.tick) {
        return a.tick < b.tick;
    }
    if (a.rank != b.rank) {
        return a.rank < b.rank;
    }
    return a.order < b.order;
}

namespace {

// Sorts unless already sorted: callers mostly add events in time order.
template <typename T, typename Less>
void sortIfNeeded(std::vector<T>& items, Less less)
{
    if (!std::is_sorted(items.begin(), items.end(), less)) {
        std::sort(items.begin(), items.end(), less);
    }
}

}  // namespace

// Turns the notes into NoteOn/NoteOff pairs by the rules of addNote and
// MidiFile, walking the notes of every track in order of their starts (the
// earlier track first at one tick) with the sounding note and release of
// every key of every channel: a start while the key sounds strikes it again
// (or joins the sounding note if it starts at the same tick), and the key
// is released at the latest end of the chain. NoteOns come out in time
// order, NoteOffs not.
std::vector<MidiTrack::NoteEvents> MidiTrack::noteEvents(const std::vector<const MidiTrack*>& tracks)
{
    auto byStart = [](const Note& a, const Note& b) {
        return a.start != b.start ? a.start < b.start : a.order < b.order;
    };
    // Each track's notes in order of their starts, and a heap of the
    // next note of each track that has one left.
    struct Cursor {
        const Note* next;
        const Note* end;
        std::size_t track;
    };
    auto after = [](const Cursor& a, const Cursor& b) {
        return a.next->start != b.next->start ? a.next->start > b.next->start : a.track > b.track;
    };
    std::vector<std::vector<Note>> sorted(tracks.size());
    std::vector<Cursor> heads;
    std::vector<NoteEvents> result(tracks.size());
    for (std::size_t t = 0; t < tracks.size(); t++) {
        const std::vector<Note>* notes = &tracks[t]->notes_;
        if (!std::is_sorted(notes->begin(), notes->end(), byStart)) {
            sorted[t] = *notes;
            std::sort(sorted[t].begin(), sorted[t].end(), byStart);
            notes = &sorted[t];
        }
        if (!notes->empty()) {
            heads.push_back({notes->data(), notes->data() + notes->size(), t});
        }
        result[t].ons.reserve(notes->size());
        result[t].offs.reserve(notes->size());
    }
    std::make_heap(heads.begin(), heads.end(), after);

    auto noteOn = [](const Note& note) {
        Event on{};
        on.tick = note.start;
        on.order = note.order;
        on.rank = RANK_NOTE_ON;
        on.status = static_cast<std::uint8_t>(STATUS_NOTE_ON | note.channel);
        on.data1 = note.key;
        on.data2 = note.velocity;
        return on;
    };
    struct Sounding {
        std::size_t track;
        std::size_t on;  // index in that track's NoteOns
        MidiTick release;
        bool sounding = false;
    };
    // The NoteOff of the key's sounding note at tick, in its own track. Where
    // another track strikes the key at that tick, a tick before (if the note
    // is longer than that): no order of the tick's events then silences the
    // new note.
    auto release = [&result](const Sounding& key, MidiTick tick, bool struckElsewhere) {
        Event off = result[key.track].ons[key.on];
        off.tick = struckElsewhere && tick - 1 > off.tick ? tick - 1 : tick;
        off.rank = RANK_NOTE_OFF;
        off.status = static_cast<std::uint8_t>(STATUS_NOTE_OFF | (off.status & 0x0F));
        off.data2 = RELEASE_VELOCITY;
        result[key.track].offs.push_back(off);
    };
    std::vector<Sounding> keys(16 * 128);
    while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), after);
        const Note& note = *heads.back().next;
        const std::size_t track = heads.back().track;
        if (++heads.back().next == heads.back().end) {
            heads.pop_back();
        } else {
            std::push_heap(heads.begin(), heads.end(), after);
        }

        Sounding& key = keys[note.channel * 128 + note.key];
        if (key.sounding && note.start < key.release) {
            key.release = std::max(key.release, note.end);
            if (note.start == result[key.track].ons[key.on].tick) {
                continue;
            }
            release(key, note.start, track != key.track);
        } else {
            if (key.sounding) {
                release(key, key.release, key.release == note.start && track != key.track);
            }
            key.release = note.end;
            key.sounding = true;
        }
        key.track = track;
        key.on = result[track].ons.size();
        result[track].ons.push_back(noteOn(note));
    }
    for (const Sounding& key : keys) {
        if (key.sounding) {
            release(key, key.release, false);
        }
    }
    return result;
}

void MidiTrack::write(std::string& out) const { writeChunk(out, std::move(noteEvents({this}).front())); }

void MidiTrack::writeChunk(std::string& out, NoteEvents notes) const
{
    // Three streams, each in time order, merged as they are written.
    std::vector<Event> others(events_);
    sortIfNeeded(others, earlier);
    const std::vector<Event>& noteOns = notes.ons;
    std::vector<Event>& noteOffs = notes.offs;
    sortIfNeeded(noteOffs, earlier);

    out.append("MTrk");
    const std::size_t lengthAt = out.size();
    out.append(4, '\0');
    const std::size_t bodyAt = out.size();
    if (named_) {
        appendVariableLength(out, 0);
        appendMeta(out, static_cast<std::uint8_t>(MidiText::TrackName), name_);
    }
    MidiTick now = 0;
    std::uint8_t running = 0;
    std::size_t nextOther = 0;
    std::size_t nextOn = 0;
    std::size_t nextOff = 0;
    for (;;) {
        // The earliest of the three heads; ranks differ between streams.
        const Event* event = nullptr;
        std::size_t* advance = nullptr;
        auto consider = [&](const std::vector<Event>& stream, std::size_t& next) {
            if (next < stream.size() && (event == nullptr || earlier(stream[next], *event))) {
                event = &stream[next];
                advance = &next;
            }
        };
        consider(noteOffs, nextOff);
        consider(others, nextOther);
        consider(noteOns, nextOn);
        if (event == nullptr) {
            break;
        }
        ++*advance;
        appendVariableLength(out, static_cast<std::uint64_t>(event->tick - now));
        now = event->tick;
        if (event->status == STATUS_META) {
            appendMeta(out, event->data1, std::string_view(texts_).substr(event->textOffset, event->textLength));
            // Meta events end running status.
            running = 0;
            continue;
        }
        if (event->status != running) {
            out.push_back(static_cast<char>(event->status));
            running = event->status;
        }
        out.push_back(static_cast<char>(event->data1));
        if ((event->status & 0xF0) != STATUS_PROGRAM) {
            out.push_back(static_cast<char>(event->data2));
        }
    }
    appendVariableLength(out, static_cast<std::uint64_t>(std::max(now, end_) - now));
    appendMeta(out, META_END_OF_TRACK, {});

    const std::size_t length = out.size() - bodyAt;
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        fatal(Stream::Error, "Error: MIDI track of ", length, " bytes is beyond 4 GB");
    }
    std::string lengthBytes;
    appendBigEndian(lengthBytes, length, 4);
    out.replace(lengthAt, 4, lengthBytes);
}

MidiTrack& MidiFile::addTrack() { return tracks_.emplace_back(); }

std::string MidiFile::write() const
{
    if (tracks_.size() > 0xFFFF) {
        fatal(Stream::Error, "Error: ", tracks_.size(), " MIDI tracks are beyond the largest, 65535");
    }
    std::string out;
    out.append("MThd");
    appendBigEndian(out, 6, 4);
    appendBigEndian(out, 1, 2);  // format 1: tracks played together
    appendBigEndian(out, tracks_.size(), 2);
    appendBigEndian(out, TICKS_PER_QUARTER, 2);
    std::vector<const MidiTrack*> tracks;
    for (const MidiTrack& track : tracks_) {
        tracks.push_back(&track);
    }
    std::vector<MidiTrack::NoteEvents> notes = MidiTrack::noteEvents(tracks);
    // Room for the longest the tracks can be written (a note's two events
    // take at most 16 bytes; the other events their texts and 16 bytes), so
    // that a large file is never copied while it grows. Room is only
    // address space until it is written.
    std::size_t bound = out.size();
    for (std::size_t t = 0; t < tracks_.size(); t++) {
        bound += 64 + tracks_[t].name_.size() + tracks_[t].texts_.size() + 16 * tracks_[t].events_.size() +
                 8 * (notes[t].ons.size() + notes[t].offs.size());
    }
    out.reserve(bound);
    for (std::size_t t = 0; t < tracks_.size(); t++) {
        tracks_[t].writeChunk(out, std::move(notes[t]));
    }
    return out;
}

}  // namespace tonaria
