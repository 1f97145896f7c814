"""cmake --install puts the module where the interpreter imports it."""

import glob
import os
import subprocess
import sys
import tempfile
import unittest


class InstallTest(unittest.TestCase):
    def test_installed_module_imports(self):
        build = os.environ.get("TONARIA_BUILD_DIR")
        cmake = os.environ.get("CMAKE_COMMAND", "cmake")
        if not build:
            self.skipTest("TONARIA_BUILD_DIR not set (CTest sets it)")
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True,
                           stdout=subprocess.DEVNULL)
            found = glob.glob(os.path.join(prefix, "**", "tonaria.*.so"), recursive=True)
            self.assertEqual(len(found), 1, found)
            folder = os.path.dirname(found[0])
            self.assertTrue(os.path.isfile(os.path.join(folder, "tonaria.pyi")))
            # The same folder under the interpreter's own prefix, or under
            # /usr/local for Debian's, is one it imports from.
            relative = os.path.relpath(folder, prefix)
            self.assertTrue(
                {os.path.join(sys.prefix, relative), os.path.join("/usr/local", relative)} & set(sys.path),
                relative)
            # A fresh interpreter loads the installed copy, without the build.
            env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
            env["PYTHONPATH"] = folder
            run = subprocess.run(
                [sys.executable, "-c", "import tonaria; print(tonaria.__file__); "
                 "print(len(tonaria.read_string('**kern\\n4c\\n*-\\n')))"],
                capture_output=True, text=True, env=env, cwd=prefix, check=True)
            self.assertEqual(run.stdout.split(), [found[0], "4"])


if __name__ == "__main__":
    unittest.main()
