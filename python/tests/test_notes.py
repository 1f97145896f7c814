"""notes() is the note table of kernevents --format csv, value for value,
and events() the listing's events."""

import csv
import io
import os
import subprocess
import sys
import unittest

import numpy

import tonaria
from support import REPO, corpus_files, sample

BUILD = os.environ.get("TONARIA_BUILD_DIR")
TOOL = os.path.join(BUILD, "kernevents") if BUILD else None

# The tool's options and the keyword arguments that mean the same.
OPTION_SETS = [
    ([], {}),
    (["-e"], {"expand": ""}),
    (["-c"], {"pitch_class": True}),
    (["-t", "120"], {"tempo": 120}),
    (["--dynamics"], {"dynamics": True}),
]

TEXTS = {"spine", "pitch", "kern"}


def tool_table(path, options):
    """The tool's CSV rows as dicts, or None with its message on failure."""
    run = subprocess.run([TOOL, "--format", "csv", *options, path], capture_output=True)
    if run.returncode != 0:
        return None, run.stderr.decode("utf-8", "surrogateescape") + run.stdout.decode(
            "utf-8", "surrogateescape")
    text = run.stdout.decode("utf-8", "surrogateescape")
    return list(csv.DictReader(io.StringIO(text, newline=""))), None


def cell(name, text):
    """A CSV cell as the module gives it."""
    if name in TEXTS:
        return text
    if name == "measure":
        return -1 if text == "" else int(text)
    if name in ("onset_s", "offset_s", "onset_q", "duration_q", "beat"):
        return float(text)
    return int(text)


class NotesTest(unittest.TestCase):
    def setUp(self):
        if TOOL is None or not os.path.exists(TOOL):
            self.skipTest("the built kernevents is needed (CTest sets TONARIA_BUILD_DIR)")

    def assert_same_as_tool(self, path, options, kwargs):
        rows, failure = tool_table(path, options)
        try:
            notes = tonaria.read(path).notes(**kwargs)
        except tonaria.Error as error:
            self.assertIsNotNone(failure, "the module fails where the tool does not: %s" % error)
            self.assertIn(str(error), failure)
            return
        self.assertIsNone(failure, "the tool fails where the module does not")
        self.assertEqual(list(notes.dtype.names), list(rows[0].keys()) if rows else list(notes.dtype.names))
        self.assertEqual(len(notes), len(rows))
        for i, row in enumerate(rows):
            for name, text in row.items():
                if notes[name][i] != cell(name, text):
                    self.fail("row %d column %s: module %r, tool %r" % (i + 2, name, notes[name][i], text))

    def check_files(self, files):
        for path in files:
            for options, kwargs in OPTION_SETS:
                with self.subTest(file=os.path.basename(path), options=options):
                    self.assert_same_as_tool(path, options, kwargs)

    def test_golden_scores(self):
        self.check_files(sorted(str(p) for p in (REPO / "tests" / "cli").glob("*.krn")))

    def test_corpus_sample(self):
        files = sample(corpus_files(), 40)
        if not files:
            self.skipTest("no corpus (../shared/corpus next to the repo or TONARIA_CORPUS_DIR)")
        self.check_files(files)

    def test_named_list_and_lines_of_the_file_as_read(self):
        text = "**kern\n*>[A,B,A]\n*>short[B]\n*>A\n=1\n4c\n*>B\n=2\n4d\n*-\n"
        score = tonaria.read_string(text)
        cases = [(None, [("4c", 6), ("4d", 9)]), ("short", [("4d", 9)]), ("", [("4c", 6), ("4d", 9), ("4c", 6)])]
        for expand, expected in cases:
            with self.subTest(expand=expand):
                notes = score.notes(expand=expand)
                self.assertEqual(list(zip(notes["kern"], notes["line"])), expected)
        # An expansion's own notes point into the file as read as well.
        played = score.expand()
        self.assertEqual(list(played.notes()["line"]), [6, 9, 6])
        with self.assertRaisesRegex(tonaria.Error, 'no expansion list named "long"'):
            score.notes(expand="long")

    def test_tempo_errors(self):
        score = tonaria.read_string("**kern\n4c\n*-\n")
        for tempo, message in [(0, "cannot be zero"), (float("nan"), "not a finite number")]:
            with self.subTest(tempo=tempo), self.assertRaisesRegex(tonaria.Error, message):
                score.notes(tempo=tempo)
        # As the tool's -t: a negative tempo counts as positive.
        self.assertEqual(score.notes(tempo=-120)["offset_s"][0], 0.5)

    def test_no_notes_is_an_empty_table(self):
        notes = tonaria.read_string("**kern\n4r\n*-\n").notes()
        self.assertEqual(len(notes), 0)
        self.assertEqual(len(notes.dtype.names), 16)

    def test_repeats_keep_the_bar_and_count_the_pass(self):
        # A pickup inside the repeated passage, then a repeat sign.
        text = "**kern\n*M3/4\n4c\n=1\n2.d\n=2:|!\n2.e\n==\n*-\n"
        notes = tonaria.read_string(text).notes(expand="")
        self.assertEqual(notes.dtype["onset_q"], numpy.float64)
        self.assertEqual(notes.dtype["pass"], numpy.int32)
        self.assertEqual(list(notes["measure"]), [-1, 1, -1, 1, 2])
        self.assertEqual(list(notes["pass"]), [1, 1, 2, 2, 1])
        self.assertEqual(list(notes["line"]), [3, 5, 3, 5, 7])

    def test_notes_frame(self):
        try:
            import pandas  # noqa: F401
        except ImportError:
            self.skipTest("pandas is not installed")
        score = tonaria.read(REPO / "examples" / "minuet.krn")
        frame = score.notes_frame(expand="")
        notes = score.notes(expand="")
        self.assertEqual(list(frame.columns), list(notes.dtype.names))
        self.assertEqual(list(frame["pitch"]), list(notes["pitch"]))
        self.assertEqual(list(frame["onset_s"]), list(notes["onset_s"]))


class EventsTest(unittest.TestCase):
    def test_events_of_a_small_score(self):
        text = ("!!!COM: Nobody\n**kern\t**kern\n*Ipiano\t*\n*k[f#]\t*k[f#]\n*MM120\t*MM120\n"
                "=1\t=1\n4c\t4e\n!local\t.\n=\t=\n2d\t.\n*-\t*-\n")
        events = tonaria.read_string(text).events()
        kinds = [e.kind for e in events]
        # One key signature event for the signature both spines give.
        self.assertEqual(kinds[:4], ["bibliographic", "instrument", "keysig", "tempo"])
        self.assertEqual(events[0].text, "COM: Nobody")
        self.assertEqual((events[1].track, events[1].text), (1, "piano"))
        self.assertEqual(events[2].accidentals, 1)
        self.assertEqual(events[3].quarters_per_minute, 120)
        measures = [e for e in events if e.kind == "measure"]
        # A barline line is one event; an unnumbered one has no number.
        self.assertEqual([m.number for m in measures], [1, None])
        ons = [(e.time_s, e.track, e.key) for e in events if e.kind == "note_on"]
        self.assertEqual(ons, [(0.0, 1, 60), (0.0, 2, 64), (0.5, 1, 62)])
        offs = [e for e in events if e.kind == "note_off"]
        self.assertEqual(offs[-1].time_s, 1.5)
        # Times are absolute and in the listing's order.
        times = [e.time_s for e in events]
        self.assertEqual(times, sorted(times))
        self.assertIsInstance(events[0], tonaria.Bibliographic)

    def test_events_agree_with_notes(self):
        score = tonaria.read(REPO / "examples" / "minuet.krn")
        notes = score.notes()
        ons = [e for e in score.events() if e.kind == "note_on"]
        self.assertEqual(sorted((e.time_s, e.key) for e in ons),
                         sorted(zip(notes["onset_s"], notes["key"])))


if __name__ == "__main__":
    unittest.main()
