"""Reading from a path and from text, and what a score shows of its lines."""

import os
import pathlib
import re
import sys
import tempfile
import unittest

import tonaria
from support import REPO

TWO_SPINES = "!!!COM: Nobody\n**kern\t**kern\n*M2/4\t*M2/4\n=1\t=1\n4c\t4e\n.\t4f\n*-\t*-\n"


class ReadTest(unittest.TestCase):
    def test_text_and_path_give_the_same_lines(self):
        # The final newline and its absence, CRLF, lone CRs, an empty file:
        # a string and a file of the same bytes are the same score, and
        # str() gives the text back (line ends as the library reads them:
        # "\n").
        cases = {
            "final newline": TWO_SPINES,
            "no final newline": TWO_SPINES.rstrip("\n"),
            "crlf": TWO_SPINES.replace("\n", "\r\n"),
            "lone cr": TWO_SPINES.replace("\n", "\r"),
            "empty": "",
            "blank lines at the end": TWO_SPINES + "\n\n",
        }
        with tempfile.TemporaryDirectory() as folder:
            for label, text in cases.items():
                with self.subTest(label):
                    path = pathlib.Path(folder) / "score.krn"
                    path.write_bytes(text.encode())
                    from_file = tonaria.read(path)
                    from_text = tonaria.read_string(text)
                    self.assertEqual(str(from_file), text.replace("\r\n", "\n").replace("\r", "\n"))
                    self.assertEqual(str(from_text), str(from_file))
                    self.assertEqual([l.tokens for l in from_file], [l.tokens for l in from_text])

    def test_bytes_that_are_not_utf8_come_back(self):
        # Many scores are Latin-1: their bytes survive as lone surrogates.
        data = "!!!COM: Dvo\u0159\u00e1k\n**kern\n!caf\u00e9\n4c\n*-\n".encode("latin-1", "replace")
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "latin1.krn"
            path.write_bytes(data)
            score = tonaria.read(path)
        self.assertEqual(str(score).encode("utf-8", "surrogateescape"), data)
        self.assertEqual(str(tonaria.read_string(data)), str(score))
        self.assertEqual(str(tonaria.read_string(str(score))), str(score))
        self.assertEqual(score.line(2).tokens[0].encode("utf-8", "surrogateescape"), b"!caf\xe9")

    def test_path_like_and_str(self):
        path = REPO / "examples" / "minuet.krn"
        self.assertEqual(str(tonaria.read(path)), str(tonaria.read(str(path))))
        self.assertEqual(str(tonaria.read(path)), path.read_text())

    def test_lines(self):
        score = tonaria.read_string(TWO_SPINES)
        self.assertEqual(len(score), 8)
        self.assertEqual([l.kind for l in score],
                         ["reference", "interpretation", "interpretation", "measure", "data",
                          "data", "interpretation", "empty"])
        line = score.line(5)
        self.assertEqual((line.index, line.tokens, line.text), (5, (".", "4f"), ".\t4f"))
        self.assertEqual(line.interpretations, ("**kern", "**kern"))
        self.assertEqual(score.line(0).tokens, ("!!!COM: Nobody",))
        self.assertEqual(score.line(0).interpretations, ())
        self.assertEqual(score[-2].tokens, ("*-", "*-"))
        self.assertEqual(score.original_line(4), 4)
        for bad in (8, -9):
            with self.subTest(index=bad), self.assertRaises(IndexError):
                score.line(bad)

    def test_lines_outlive_their_score(self):
        lines = list(tonaria.read_string(TWO_SPINES))
        iterator = iter(tonaria.read_string(TWO_SPINES))
        next(iterator)
        self.assertEqual(lines[4].tokens, ("4c", "4e"))
        self.assertEqual(next(iterator).index, 1)

    def test_version_is_the_projects(self):
        project = re.search(r"project\(tonaria VERSION ([0-9.]+)", (REPO / "CMakeLists.txt").read_text())
        self.assertEqual(tonaria.__version__, project.group(1))


class KeyTest(unittest.TestCase):
    def test_keys_of_small_scores(self):
        cases = [
            ("C major scale", "**kern\n4c\n4d\n4e\n4f\n4g\n4a\n4b\n2cc\n*-\n", 0, "C major"),
            ("A minor with its leading tone", "**kern\n2A\n4c\n4e\n2a\n4G#\n4B\n2A\n4e\n2A\n*-\n", 21, "a minor"),
            ("E-flat major triad", "**kern\n2E-\n4G\n4B-\n2ee-\n2E-\n*-\n", 3, "E- major"),
            ("C-sharp minor", "**kern\n2c#\n4e\n4g#\n2cc#\n4B#\n4d#\n2c#\n4g#\n2C#\n*-\n", 13, "c# minor"),
            ("no notes", "**kern\n4r\n*-\n", 0, "C major"),
        ]
        for label, text, number, name in cases:
            with self.subTest(label):
                key = tonaria.read_string(text).key()
                self.assertEqual((key.number, key.name), (number, name))
                self.assertEqual(len(key.correlations), 24)
                self.assertEqual(key.r, key.correlations[number])
                self.assertEqual(key.r, max(key.correlations))


class PandasTest(unittest.TestCase):
    def test_notes_frame_without_pandas(self):
        saved = sys.modules.get("pandas")
        sys.modules["pandas"] = None  # import pandas now fails
        try:
            with self.assertRaisesRegex(ImportError, "needs pandas"):
                tonaria.read_string(TWO_SPINES).notes_frame()
        finally:
            if saved is None:
                del sys.modules["pandas"]
            else:
                sys.modules["pandas"] = saved


if __name__ == "__main__":
    unittest.main()
