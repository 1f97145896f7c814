#!/usr/bin/python3
"""Prints every note of a Standard MIDI File as decoded by mido, a reader
nobody on this team wrote, so that tests compare the writer's files with
what another program hears in them.

    /usr/bin/python3 mido_notes.py FILE.mid

One line a note, in order of track, onset, channel and key:

    track channel key velocity onset release

track counts from 0 (the conductor track is 0), channel from 0 (the
percussion channel is 9); onset and release are seconds from the start
through the file's tempo map, with six decimals. A NoteOn of velocity 0 is
a NoteOff; a NoteOff releases the earliest sounding note of its key and
channel. A note still sounding at the end of its track is an error: it is
printed with that track's end as its release, and the status is 1.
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


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: mido_notes.py FILE.mid\n")
        return 2
    midi = mido.MidiFile(argv[1])
    segments = tempo_map(midi)
    starts = [s[0] for s in segments]

    def seconds(tick):
        start, at, tempo = segments[bisect.bisect_right(starts, tick) - 1]
        return at + (tick - start) * tempo / 1e6 / midi.ticks_per_beat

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
