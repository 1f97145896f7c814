#!/usr/bin/env python3
"""Prints what a performance's MIDI file plays, as mido decodes it: every
tempo change (tick, quarter notes per minute), every control change (track,
tick, channel, controller, value) and every note (track, tick on, tick off,
key, velocity), one a line, in the file's order.

usage: /usr/bin/python3 mido_performance.py FILE.mid
"""
import sys

import mido


def main(path):
    midi = mido.MidiFile(path)
    for number, track in enumerate(midi.tracks):
        tick = 0
        sounding = {}
        for message in track:
            tick += message.time
            if message.type == "set_tempo":
                print("tempo", tick, round(mido.tempo2bpm(message.tempo), 3))
            elif message.type == "control_change":
                print("control", number, tick, message.channel, message.control, message.value)
            elif message.type == "note_on" and message.velocity > 0:
                sounding[(message.channel, message.note)] = (tick, message.velocity)
            elif message.type in ("note_on", "note_off"):
                start, velocity = sounding.pop((message.channel, message.note))
                print("note", number, start, tick, message.note, velocity)


if __name__ == "__main__":
    main(sys.argv[1])
