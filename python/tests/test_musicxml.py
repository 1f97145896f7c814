"""musicxml() and write_musicxml() give the document kernevents --format musicxml writes."""

import os
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

import tonaria
from support import REPO, corpus_files, sample

BUILD = os.environ.get("TONARIA_BUILD_DIR")
TOOL = os.path.join(BUILD, "kernevents") if BUILD else None


class MusicXmlTest(unittest.TestCase):
    def setUp(self):
        if TOOL is None or not os.path.exists(TOOL):
            self.skipTest("the built kernevents is needed (CTest sets TONARIA_BUILD_DIR)")
        self.work = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.work.cleanup()

    def tool_text(self, path, options):
        run = subprocess.run([TOOL, "--format", "musicxml", *options, path], capture_output=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout.decode("utf-8")

    def test_same_document_as_the_tool(self):
        paths = [str(REPO / "examples" / "minuet.krn")] + sample(corpus_files(), 12)
        for path in paths:
            score = tonaria.read(path)
            with self.subTest(path=path):
                self.assertEqual(score.musicxml(), self.tool_text(path, []))
                self.assertEqual(score.musicxml(expand=""), self.tool_text(path, ["-e"]))

    def test_written_whole_plain_and_compressed(self):
        score = tonaria.read(str(REPO / "examples" / "minuet.krn"))
        plain = os.path.join(self.work.name, "minuet.musicxml")
        packed = os.path.join(self.work.name, "minuet.mxl")
        score.write_musicxml(plain)
        score.write_musicxml(packed)
        with open(plain, encoding="utf-8") as f:
            self.assertEqual(f.read(), score.musicxml())
        with zipfile.ZipFile(packed) as archive:
            self.assertIsNone(archive.testzip())
            rootfile = ET.fromstring(archive.read("META-INF/container.xml")).find("rootfiles/rootfile")
            self.assertEqual(archive.read(rootfile.get("full-path")).decode("utf-8"), score.musicxml())

    def test_errors(self):
        score = tonaria.read(str(REPO / "examples" / "minuet.krn"))
        with self.assertRaises(tonaria.Error):
            score.write_musicxml(os.path.join(self.work.name, "no-such-folder", "x.musicxml"))
        with self.assertRaises(tonaria.Error):
            score.musicxml(expand="no-such-list")
        repeated = tonaria.read(str(REPO / "tests" / "musicxml" / "fixtures" / "measures.krn"))
        with self.assertRaises(tonaria.Error):
            repeated.expand().musicxml(expand="")


if __name__ == "__main__":
    unittest.main()
