"""Repeats: the expansion lists of a file and its performance."""

import unittest

import tonaria

# Sections A, A1, A2, B; a default list and one named "norep".
LISTS = """**kern
*>[A,A1,A,A2,B,A]
*>norep[A,A2,B]
*>A
=1
4c
4d
*>A1
=2
2e
*>A2
=3
2c
*>B
=4
4G
*-
"""

# Repeat barlines with first and second endings, and no list.
SIGNS = """**kern
*>A
4c
=1!|:
4d
*>A1
=2
2g
=3:|!
*>A2
=4
2cc
=5||
*-
"""


def notes(score):
    return [line.tokens[0] for line in score if line.kind == "data"]


class ExpandTest(unittest.TestCase):
    def test_names(self):
        cases = [(LISTS, ["", "norep"]), (SIGNS, []), ("**kern\n4c\n*-\n", [])]
        for text, names in cases:
            with self.subTest(names=names):
                self.assertEqual(tonaria.read_string(text).expansion_names(), names)

    def test_performances(self):
        cases = [
            ("default list", LISTS, "", ["4c", "4d", "2e", "4c", "4d", "2c", "4G", "4c", "4d"]),
            ("named list", LISTS, "norep", ["4c", "4d", "2c", "4G"]),
            ("repeat signs", SIGNS, "", ["4c", "4d", "2g", "4d", "2cc"]),
        ]
        for label, text, name, expected in cases:
            with self.subTest(label):
                score = tonaria.read_string(text)
                played = score.expand(name)
                self.assertEqual(notes(played), expected)
                # Every line of the performance points at a line of the file
                # with the same text, or at the start of a passage.
                for i, line in enumerate(played):
                    origin = score.line(played.original_line(i))
                    if line.kind == "data":
                        self.assertEqual(line.text, origin.text)
                # The score it came from is untouched.
                self.assertEqual(str(score), text)

    def test_nothing_to_repeat_is_the_file_as_written(self):
        score = tonaria.read_string("**kern\n4c\n4d\n*-\n")
        played = score.expand()
        self.assertEqual(str(played), str(score))
        self.assertEqual([played.original_line(i) for i in range(len(played))], list(range(len(score))))
        # Nothing was expanded, so it may be expanded again.
        self.assertEqual(str(played.expand()), str(score))


if __name__ == "__main__":
    unittest.main()
