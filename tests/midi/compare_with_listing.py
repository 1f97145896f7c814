#!/usr/bin/python3
"""Checks the MIDI file of each score, as mido decodes it (mido_notes.py),
against the notes of the listing of the same score (read from its CSV
table, which carries the listing's times at full precision): the same notes,
each in its track and channel with its key and velocity, starting and ending
at the listing's times through the file's tempo map.

usage: compare_with_listing.py [--dynamics] KERNEVENTS WORKDIR FILE...
(--dynamics: the file and the table both made with it, so that the
velocities the file plays are those the dynamics give)
Prints one line per disagreement and exits 1 if there is any. The file is
decoded as a player hears it (mido_notes.py --channels): one key state per
channel across the tracks.

Where the file and the listing may differ, on purpose:
- a note sounding across a tempo change ends at its notated beat (the
  listing times it all at its starting tempo): it is compared there;
- a grace note (no duration in the listing) sounds a sixty-fourth note;
- two notes of one key on one channel that overlap, in one track or in
  two that share the channel: the key is struck again when the second
  starts and released when the last ends; notes of one key that start
  together are one note, in the earlier track;
- a note released where another track strikes its key and channel ends a
  tick early;
- keys outside 0-127 are not in the file;
- a note shorter than half a tick sounds one tick;
- tempos slower than 24 bits of microseconds a quarter hold are clamped,
  so the file plays faster: such files are compared without times.
Times agree within half a tick, plus 0.1 ms, plus the drift of tempos
written in whole microseconds a quarter.
"""
import bisect
import csv
import io
import os
import subprocess
import sys

import mido

TICKS = 960
GRACE_TICKS = TICKS // 16
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from mido_notes import tempo_map  # noqa: E402  (beside this script)


def run(*command):
    done = subprocess.run(list(command), capture_output=True)
    return done.returncode, done.stdout, done.stderr


def channel_for(n):
    """The channel of the n-th note track from 0: percussion (9) skipped."""
    c = n % 15
    return c + 1 if c >= 9 else c


def kern_tracks(path, rows):
    tracks = {int(r["track"]) for r in rows}
    with open(path, "rb") as f:
        for raw in f:
            line = raw.decode("utf-8", errors="replace").rstrip("\r\n")
            if line.startswith("**"):
                for number, field in enumerate(line.split("\t"), 1):
                    if field == "**kern":
                        tracks.add(number)
                break
    return sorted(tracks)


class TempoMap:
    def __init__(self, midi):
        self.segments = tempo_map(midi)
        self.ticks = [s[0] for s in self.segments]
        self.times = [s[1] for s in self.segments]
        self.slowest = max(s[2] for s in self.segments)
        self.clamped = self.slowest == 0xFFFFFF

    def seconds(self, tick):
        start, at, tempo = self.segments[bisect.bisect_right(self.ticks, tick) - 1]
        return at + (tick - start) * tempo / 1e6 / TICKS

    def tick(self, seconds):
        start, at, tempo = self.segments[max(0, bisect.bisect_right(self.times, seconds) - 1)]
        return start + (seconds - at) * 1e6 * TICKS / tempo

    def changes_between(self, a, b):
        """A tempo change strictly inside the time span (a, b)."""
        return any(a + 1e-6 < t < b - 1e-6 for t in self.times[1:])


def expected_notes(rows, tracks, tempo):
    """{(channel, key): [(onset, release, velocity, track)]} as the file should have them."""
    groups = {}
    for r in rows:
        key = int(r["key"])
        if not 0 <= key <= 127:
            continue
        n = tracks.index(int(r["track"]))
        onset, offset = float(r["onset_s"]), float(r["offset_s"])
        if float(r["duration_q"]) == 0:
            offset = tempo.seconds(tempo.tick(onset) + GRACE_TICKS)
        elif tempo.changes_between(onset, offset):
            offset = tempo.seconds(tempo.tick(onset) + float(r["duration_q"]) * TICKS)
        if not tempo.clamped and round(tempo.tick(offset)) <= round(tempo.tick(onset)):
            offset = tempo.seconds(round(tempo.tick(onset)) + 1)
        velocity = min(127, max(1, int(float(r["velocity"]))))
        groups.setdefault((channel_for(n), key), []).append((onset, offset, velocity, n + 1))

    def released_before(note, onset):
        """A note ended where another track strikes: a tick early, if longer."""
        tick = round(tempo.tick(onset))
        if not tempo.clamped and tick - 1 > round(tempo.tick(note[0])):
            note[1] = tempo.seconds(tick - 1)
        else:
            note[1] = onset

    for group, notes in groups.items():
        notes.sort(key=lambda note: (note[0], note[3]))
        played = []
        for onset, release, velocity, track in notes:
            last = played[-1] if played else None
            if last and abs(last[0] - onset) < 1e-6:
                # Struck together: one note, to the latest end.
                last[1] = max(last[1], release)
                continue
            if last and onset < last[1] - 1e-6:
                # Struck again while sounding: released when the last ends.
                release = max(release, last[1])
                if track != last[3]:
                    released_before(last, onset)
                else:
                    last[1] = onset
            elif last and abs(onset - last[1]) < 1e-6 and track != last[3]:
                released_before(last, onset)
            played.append([onset, release, velocity, track])
        groups[group] = played
    return groups


def check(tool, work, path, options):
    status, _, _ = run(tool, *options, path)
    midi_path = os.path.join(work, "compare.mid")
    if os.path.exists(midi_path):
        os.remove(midi_path)
    midi_status, _, midi_err = run(tool, *options, "-o", midi_path, path)
    if status != 0:
        return ["the listing fails but MIDI does not"] if midi_status == 0 else []
    if midi_status != 0:
        return [f"MIDI fails where the listing does not: {midi_err.decode(errors='replace')}"]
    _, table, _ = run(tool, *options, "--format", "csv", path)
    rows = list(csv.DictReader(io.StringIO(table.decode("utf-8", errors="replace"), newline="")))
    tempo = TempoMap(mido.MidiFile(midi_path))
    decoded_status, decoded, decoded_err = run("/usr/bin/python3", os.path.join(HERE, "mido_notes.py"),
                                               "--channels", midi_path)
    if decoded_status != 0:
        return [f"mido_notes.py: {decoded_err.decode(errors='replace')}"]
    got = {}
    for line in decoded.decode().splitlines():
        track, channel, key, velocity, onset, release = line.split()
        got.setdefault((int(channel), int(key)), []).append(
            (float(onset), float(release), int(velocity), int(track)))
    expected = expected_notes(rows, kern_tracks(path, rows), tempo)
    problems = []
    if sorted(got) != sorted(expected):
        problems.append(f"(channel, key) sets differ: only in file {sorted(set(got) - set(expected))[:5]}, "
                        f"only in listing {sorted(set(expected) - set(got))[:5]}")
        return problems
    for group in sorted(expected):
        want, have = expected[group], sorted(got[group], key=lambda note: (note[0], note[3]))
        if len(want) != len(have):
            problems.append(f"{group}: {len(have)} notes in the file, {len(want)} from the listing")
            continue
        for (w_on, w_off, w_vel, w_track), (h_on, h_off, h_vel, h_track) in zip(want, have):
            limit = 0.5 * tempo.slowest / 1e6 / TICKS + 1e-4 + tempo.tick(max(w_on, w_off)) / TICKS * 0.5e-6
            if tempo.clamped:
                w_on, w_off = h_on, h_off
            if abs(w_on - h_on) > limit or abs(w_off - h_off) > limit or (w_vel, w_track) != (h_vel, h_track):
                problems.append(f"{group}: file has ({h_on}, {h_off}, {h_vel}, track {h_track}), "
                                f"listing ({w_on}, {w_off}, {w_vel}, track {w_track}), limit {limit}")
                break
    return problems


def main():
    args = sys.argv[1:]
    options = []
    if args and args[0] == "--dynamics":
        options = [args.pop(0)]
    tool, work = args[0], args[1]
    failed = 0
    for path in args[2:]:
        for problem in check(tool, work, path, options):
            print(f"{path}: {problem}")
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main())
