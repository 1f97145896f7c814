"""The library's warnings are Python warnings; failures carry their message only."""

import os
import subprocess
import sys
import unittest
import warnings

import tonaria

WARNS = "**kern\t*x\n4c\t4d\n*-\t*-\n"


class WarningTest(unittest.TestCase):
    def test_a_warning_is_a_tonaria_warning_and_a_user_warning(self):
        self.assertTrue(issubclass(tonaria.Warning, UserWarning))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            score = tonaria.read_string(WARNS)
        self.assertEqual([(w.category, str(w.message)) for w in caught],
                         [(tonaria.Warning, "Error on line 1: nonexclusive")])
        self.assertEqual(len(score.notes()), 1, "the score is read all the same")

    def test_the_filters_decide(self):
        with warnings.catch_warnings():
            warnings.simplefilter("error", tonaria.Warning)
            with self.assertRaises(tonaria.Warning):
                tonaria.read_string(WARNS)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("ignore", tonaria.Warning)
            tonaria.read_string(WARNS)
        self.assertEqual(caught, [])

    def test_nothing_reaches_the_file_descriptors(self):
        # Run in a child, so that what the library might write to fd 1 or 2
        # directly (not through sys.stdout) is seen.
        program = (
            "import warnings, tonaria\n"
            "warnings.simplefilter('ignore')\n"
            f"tonaria.read_string({WARNS!r}).notes()\n"
            "try:\n"
            "    tonaria.read_string('!! x\\n4c\\n')\n"
            "except tonaria.Error:\n"
            "    pass\n"
        )
        run = subprocess.run([sys.executable, "-c", program], capture_output=True, env=os.environ)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, b"")
        self.assertEqual(run.stderr, b"")

    def test_a_failure_holds_the_error_line_not_the_file(self):
        text = "!! a comment\n" * 20000 + "4c\n"
        with self.assertRaises(tonaria.Error) as caught:
            tonaria.read_string(text)
        self.assertEqual(str(caught.exception), "Error on line 20001 of data: no starting interpretation")


if __name__ == "__main__":
    unittest.main()
