"""perform=True is the tool's --perform: the same MIDI file byte for byte,
the same note table, and the pedal among the events."""

import csv
import io
import os
import subprocess
import tempfile
import unittest

import tonaria
from support import REPO, corpus_files, sample

BUILD = os.environ.get("TONARIA_BUILD_DIR")
TOOL = os.path.join(BUILD, "kernevents") if BUILD else None
GOLDEN = str(REPO / "tests" / "cli" / "perform.krn")


class PerformTest(unittest.TestCase):
    def setUp(self):
        if TOOL is None or not os.path.exists(TOOL):
            self.skipTest("the built kernevents is needed (CTest sets TONARIA_BUILD_DIR)")
        self.work = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.work.cleanup()

    def tool(self, path, *options):
        """The tool's --perform output for path (bytes), or None when it fails."""
        out = os.path.join(self.work.name, "out")
        run = subprocess.run([TOOL, "--perform", "-o", out, *options, path], capture_output=True)
        if run.returncode != 0:
            return None
        with open(out, "rb") as f:
            return f.read()

    def test_midi_is_the_tools(self):
        corpus = corpus_files()
        if not corpus:
            print("no corpus: the golden score only")
        for path in [GOLDEN] + sample(corpus, 30):
            expected = self.tool(path, "--format", "midi")
            score = tonaria.read(path)
            if expected is None:
                with self.assertRaises(tonaria.Error):
                    score.midi_bytes(perform=True)
                continue
            self.assertEqual(score.midi_bytes(perform=True), expected, path)
            target = os.path.join(self.work.name, "python.mid")
            score.write_midi(target, perform=True)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), expected, path)

    def test_notes_are_the_tools_table(self):
        table = list(csv.DictReader(io.StringIO(self.tool(GOLDEN, "--format", "csv").decode(), newline="")))
        notes = tonaria.read(GOLDEN).notes(perform=True)
        self.assertEqual(len(notes), len(table))
        for row, note in zip(table, notes):
            self.assertEqual(float(row["onset_s"]), note["onset_s"])
            self.assertEqual(float(row["offset_s"]), note["offset_s"])
            self.assertEqual(int(row["velocity"]), note["velocity"])
        # The rules shorten and roll: not the table as written.
        self.assertNotEqual(list(tonaria.read(GOLDEN).notes(expand="", dynamics=True)["offset_s"]),
                            list(notes["offset_s"]))

    def test_events_hold_the_pedal(self):
        events = tonaria.read(GOLDEN).events(perform=True)
        pedals = [(e.time_s, e.down, e.track) for e in events if e.kind == "pedal"]
        self.assertEqual(pedals, [(0.0, True, 1), (0.0, True, 2), (3.0, False, 1), (3.0, False, 2)])
        self.assertIsInstance(events[0], tonaria.Tempo)
        self.assertFalse([e for e in tonaria.read(GOLDEN).events(expand="") if e.kind == "pedal"])


if __name__ == "__main__":
    unittest.main()
