#!/usr/bin/python3
"""Prints every note of a Standard MIDI File as decoded by mido, a reader
nobody on this team wrote, so that tests compare the writer's files with
what another program hears in them.

    /usr/bin/python3 mido_notes.py [--channels] FILE.mid

One line a note, in order of track, onset, channel and key:

    track channel key velocity onset release

track counts from 0 (the conductor track is 0), channel from 0 (the
percussion channel is 9); onset and release are seconds from the start
through the file's tempo map, with six decimals. A NoteOn of velocity 0 is
a NoteOff; a NoteOff releases the earliest sounding note of its key and
channel. A note still sounding at the end of its track is an error: it is
printed with that track's end as its release, and the status is 1.

With --channels, the notes a player hears: the tracks merged as players
merge them (by tick, the earlier track first at one tick), one key state
per channel whichever track a message comes from. A NoteOn of a key that
sounds on its channel, and a NoteOff of a silent one, are errors (status
1); track is that of the NoteOn.
"""

import bisect
import sys

import mido

DEFAULT_TEMPO = 500000  # microseconds a quarter before any tempo event


def tempo_map(midi):
    """(tick, seconds at that tick, microseconds a quarter from there)."""
    changes = []
    for track in midi.tracks:
        tick = 0
        for message in track:
            tick += message.time
            if message.type == "set_tempo":
                changes.append((tick, message.tempo))
    changes.sort(key=lambda change: change[0])
    segments = [(0, 0.0, DEFAULT_TEMPO)]
    for tick, tempo in changes:
        start, seconds, current = segments[-1]
        seconds += (tick - start) * current / 1e6 / midi.ticks_per_beat
        if tick == start:
            segments[-1] = (tick, seconds, tempo)
        else:
            segments.append((tick, seconds, tempo))
    return segments


def is_note_on(message):
    return message.type == "note_on" and message.velocity > 0


def is_note_off(message):
    return message.type == "note_off" or (message.type == "note_on" and message.velocity == 0)


def channel_notes(midi):
    """(notes as in main, status) of the merged tracks, one state a channel's key."""
    merged = []
    for number, track in enumerate(midi.tracks):
        tick = 0
        for index, message in enumerate(track):
            tick += message.time
            merged.append((tick, number, index, message))
    merged.sort(key=lambda item: item[:3])
    notes, sounding, status = [], {}, 0
    for tick, number, _, message in merged:
        if not (is_note_on(message) or is_note_off(message)):
            continue
        key = (message.channel, message.note)
        if is_note_on(message):
            if key in sounding:
                sys.stderr.write(f"track {number}: NoteOn of key {message.note} sounding on channel "
                                 f"{message.channel} at tick {tick}\n")
                status = 1
                continue
            sounding[key] = (number, tick, message.velocity)
        elif key not in sounding:
            sys.stderr.write(f"track {number}: NoteOff of silent key {message.note} "
                             f"on channel {message.channel} at tick {tick}\n")
            status = 1
        else:
            on_track, onset, velocity = sounding.pop(key)
            notes.append((on_track, onset, message.channel, message.note, velocity, tick))
    for (channel, key), (number, onset, velocity) in sounding.items():
        sys.stderr.write(f"key {key} on channel {channel} never released\n")
        notes.append((number, onset, channel, key, velocity, merged[-1][0]))
        status = 1
    return notes, status


def main(argv):
    by_channel = len(argv) == 3 and argv[1] == "--channels"
    if len(argv) != 2 and not by_channel:
        sys.stderr.write("usage: mido_notes.py [--channels] FILE.mid\n")
        return 2
    midi = mido.MidiFile(argv[-1])
    segments = tempo_map(midi)
    starts = [s[0] for s in segments]

    def seconds(tick):
        start, at, tempo = segments[bisect.bisect_right(starts, tick) - 1]
        return at + (tick - start) * tempo / 1e6 / midi.ticks_per_beat

    if by_channel:
        notes, status = channel_notes(midi)
        notes.sort()
        for number, onset, channel, key, velocity, release in notes:
            print(f"{number} {channel} {key} {velocity} {seconds(onset):.6f} {seconds(release):.6f}")
        return status

    notes = []
    status = 0
    for number, track in enumerate(midi.tracks):
        tick = 0
        sounding = {}
        for message in track:
            tick += message.time
            if message.type == "note_on" and message.velocity > 0:
                sounding.setdefault((message.channel, message.note), []).append((tick, message.velocity))
            elif message.type in ("note_off", "note_on"):
                waiting = sounding.get((message.channel, message.note))
                if not waiting:
                    sys.stderr.write(f"track {number}: NoteOff of silent key {message.note} "
                                     f"on channel {message.channel} at tick {tick}\n")
                    status = 1
                    continue
                onset, velocity = waiting.pop(0)
                notes.append((number, onset, message.channel, message.note, velocity, tick))
        for (channel, key), waiting in sounding.items():
            for onset, velocity in waiting:
                sys.stderr.write(f"track {number}: key {key} on channel {channel} "
                                 f"never released\n")
                notes.append((number, onset, channel, key, velocity, tick))
                status = 1
    notes.sort()
    for number, onset, channel, key, velocity, release in notes:
        print(f"{number} {channel} {key} {velocity} {seconds(onset):.6f} {seconds(release):.6f}")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
