"""events_array() and events_frame() hold what events() holds, event for
event, as one structured array and as a DataFrame."""

import math
import unittest

import numpy

import tonaria
from support import REPO, corpus_files, sample

# Every kind of event, a flat key signature (-2: a negative value that is
# no "missing" marker), an unnumbered barline, a chord and a text that is
# not UTF-8.
EVERY_KIND = (b"!!!COM: Nobody\n!! a global comment\n**kern\t**kern\n*Ipiano\t*Icello\n*k[b-e-]\t*k[b-e-]\n"
              b"*MM120\t*MM120\n=1\t=1\n4c 4e\t4E-\n!local\t.\n=\t=\n*MM90\t*MM90\n2d\t.\n"
              b"!!!OTL: Caf\xe9\n*-\t*-\n")


def as_row(event):
    """The record events_array() gives for an event of events()."""
    return (event.kind, event.time_s,
            getattr(event, "track", -1), getattr(event, "key", -1), getattr(event, "velocity", -1),
            -1 if getattr(event, "number", None) is None else event.number,
            getattr(event, "quarters_per_minute", math.nan), getattr(event, "accidentals", 0),
            getattr(event, "text", ""), getattr(event, "down", False))


def same(a, b):
    """Rows equal, NaN equal to NaN."""
    return len(a) == len(b) and all(x == y or (x != x and y != y) for x, y in zip(a, b))


class EventsArrayTest(unittest.TestCase):
    def assertAgrees(self, score, **options):
        events = score.events(**options)
        table = score.events_array(**options)
        self.assertEqual(len(table), len(events))
        for i, (event, row) in enumerate(zip(events, table.tolist())):
            self.assertTrue(same(as_row(event), row), "event %d: %r != %r" % (i, event, row))
        return table

    def test_every_kind(self):
        score = tonaria.read_string(EVERY_KIND)
        table = self.assertAgrees(score)
        # Every kind but the pedal, which only perform plays.
        self.assertEqual(set(table["kind"]) | {"pedal"}, set(tonaria.EVENT_KINDS))
        self.assertIn(b"OTL: Caf\xe9".decode("utf-8", "surrogateescape"), list(table["text"]))
        self.assertEqual(sorted(set(table["accidentals"])), [-2, 0])
        self.assertEqual(table.dtype["kind"], numpy.dtype("U13"))

    def test_options_and_corpus_files(self):
        self.assertAgrees(tonaria.read(REPO / "examples" / "minuet.krn"), expand="", tempo=72, pitch_class=True)
        files = sample(corpus_files(), 12)
        if not files:
            self.skipTest("no corpus (../shared/corpus next to the repo or TONARIA_CORPUS_DIR)")
        for path in files:
            with self.subTest(path):
                try:
                    score = tonaria.read(path)
                    score.events(expand="", dynamics=True)
                except tonaria.Error:
                    continue
                self.assertAgrees(score, expand="", dynamics=True)

    def test_performed(self):
        # The pedal and the tempos, fermatas and rolls of perform=True.
        golden = tonaria.read(REPO / "tests" / "cli" / "perform.krn")
        table = self.assertAgrees(golden, perform=True)
        pedal = table[table["kind"] == "pedal"]
        self.assertEqual(pedal[["time_s", "down", "track"]].tolist(),
                         [(0.0, True, 1), (0.0, True, 2), (3.0, False, 1), (3.0, False, 2)])
        self.assertFalse(table[table["kind"] != "pedal"]["down"].any())
        self.assertNotEqual(table["time_s"].tolist(), golden.events_array(expand="", dynamics=True)["time_s"].tolist())
        frame = golden.events_frame(perform=True)
        self.assertEqual(list(frame["kind"]), list(table["kind"]))
        self.assertEqual(list(frame["down"]), list(table["down"]))
        for path in sample(corpus_files(), 8):
            with self.subTest(path):
                score = tonaria.read(path)
                try:
                    score.events(perform=True)
                except tonaria.Error:
                    continue
                self.assertAgrees(score, perform=True)

    def test_a_score_without_events(self):
        table = tonaria.read_string("").events_array()
        self.assertEqual(len(table), 0)
        self.assertEqual(table.dtype, tonaria.read_string(EVERY_KIND).events_array().dtype)
        self.assertEqual(len(tonaria.read_string("").events_frame()), 0)

    def test_frame(self):
        score = tonaria.read_string(EVERY_KIND)
        table = score.events_array(tempo=100)
        frame = score.events_frame(tempo=100)
        self.assertEqual(list(frame.columns), list(table.dtype.names))
        self.assertEqual(str(frame["kind"].dtype), "category")
        self.assertEqual(tuple(frame["kind"].cat.categories), tonaria.EVENT_KINDS)
        self.assertEqual(list(frame["kind"]), list(table["kind"]))
        for name in table.dtype.names[1:]:
            self.assertTrue(same(list(frame[name]), list(table[name])), name)

    def test_errors_are_those_of_events(self):
        score = tonaria.read_string("**kern\n*>[A]\n*>A\n4c\n*-\n")
        for call in (score.events, score.events_array, score.events_frame):
            with self.subTest(call.__name__), self.assertRaisesRegex(tonaria.Error, "no expansion list"):
                call(expand="full")


if __name__ == "__main__":
    unittest.main()
