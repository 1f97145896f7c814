"""midi_bytes() and write_midi() give the file kernevents --format midi writes."""

import os
import subprocess
import tempfile
import unittest

import tonaria
from support import REPO, corpus_files, sample

BUILD = os.environ.get("TONARIA_BUILD_DIR")
TOOL = os.path.join(BUILD, "kernevents") if BUILD else None

# The tool's options and the keyword arguments that mean the same.
OPTION_SETS = [
    ([], {}),
    (["-e"], {"expand": ""}),
    (["-t", "132"], {"tempo": 132}),
    (["--dynamics"], {"dynamics": True}),
]


def tool_midi(path, options, out):
    """The tool's MIDI file of path as bytes, or None when the tool fails."""
    run = subprocess.run([TOOL, "--format", "midi", "-o", out, *options, path], capture_output=True)
    if run.returncode != 0:
        return None
    with open(out, "rb") as f:
        return f.read()


class MidiTest(unittest.TestCase):
    def setUp(self):
        if TOOL is None or not os.path.exists(TOOL):
            self.skipTest("the built kernevents is needed (CTest sets TONARIA_BUILD_DIR)")
        self.work = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.work.name, "tool.mid")

    def tearDown(self):
        self.work.cleanup()

    def check_files(self, files):
        compared = 0
        for path in files:
            for options, kwargs in OPTION_SETS:
                expected = tool_midi(path, options, self.out)
                with self.subTest(path=path, options=options):
                    if expected is None:
                        with self.assertRaises(tonaria.Error):
                            tonaria.read(path).midi_bytes(**kwargs)
                        continue
                    self.assertEqual(tonaria.read(path).midi_bytes(**kwargs), expected)
                    compared += 1
        self.assertGreater(compared, 0)

    def test_golden_scores(self):
        self.check_files(sorted(str(p) for p in (REPO / "tests" / "cli").glob("*.krn")))

    def test_corpus_sample(self):
        files = corpus_files()
        if not files:
            self.skipTest("no corpus next to the repository (or in TONARIA_CORPUS_DIR)")
        self.check_files(sample(files, 25))

    def test_write_midi_writes_the_same_bytes_whole(self):
        score = tonaria.read(REPO / "examples" / "minuet.krn")
        path = os.path.join(self.work.name, "minuet.mid")
        score.write_midi(path, dynamics=True)
        with open(path, "rb") as f:
            written = f.read()
        self.assertEqual(written, score.midi_bytes(dynamics=True))
        self.assertEqual(written[:4], b"MThd")
        self.assertEqual(sorted(os.listdir(self.work.name)), ["minuet.mid"], "no temporary file left")

    def test_a_write_that_fails_raises_and_leaves_nothing(self):
        score = tonaria.read(REPO / "examples" / "minuet.krn")
        missing = os.path.join(self.work.name, "no-such-folder", "x.mid")
        with self.assertRaisesRegex(tonaria.Error, "cannot write the MIDI file"):
            score.write_midi(missing)
        if os.path.exists("/dev/full"):
            with self.assertRaisesRegex(tonaria.Error, "cannot write the MIDI file to /dev/full"):
                score.write_midi("/dev/full")

    def test_an_empty_name_is_a_value_error_not_standard_output(self):
        score = tonaria.read(REPO / "examples" / "minuet.krn")
        with self.assertRaisesRegex(ValueError, "^Error: the output file name is empty$"):
            score.write_midi("")
        self.assertEqual(os.listdir(self.work.name), [])


if __name__ == "__main__":
    unittest.main()
