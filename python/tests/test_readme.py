"""The README's Python example runs as it stands."""

import os
import re
import subprocess
import sys
import unittest

import tonaria
from support import REPO


class ReadmeTest(unittest.TestCase):
    def test_example_runs(self):
        readme = (REPO / "README.md").read_text()
        section = readme.split("\n## Python\n", 1)
        self.assertEqual(len(section), 2, "README.md has no Python section")
        blocks = re.findall(r"```python\n(.*?)```", section[1], re.S)
        self.assertTrue(blocks, "the Python section has no example")
        # Run from the repository, as a reader would, with this module.
        env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(tonaria.__file__)))
        run = subprocess.run([sys.executable, "-c", blocks[0]], cwd=REPO, capture_output=True,
                             text=True, env=env, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("lines, in G major", run.stdout)
        self.assertIn("Error", run.stdout)
        self.assertIn("Bibliographic(kind='bibliographic'", run.stdout)


if __name__ == "__main__":
    unittest.main()
