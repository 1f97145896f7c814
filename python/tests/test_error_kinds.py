"""Errors of the kinds Python code catches: a file that cannot be read or
written is the OSError of its cause and still a tonaria.Error; an argument
of the wrong type is a TypeError naming the function and the argument."""

import builtins
import errno
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

import numpy

import tonaria
from support import REPO

MINUET = str(REPO / "examples" / "minuet.krn")


class FileErrorTest(unittest.TestCase):
    def assertFileError(self, path, builtin, ours, code):
        with self.assertRaises(builtin) as raised:
            tonaria.read(path)
        error = raised.exception
        self.assertIsInstance(error, ours)
        self.assertIsInstance(error, tonaria.FileError)
        self.assertIsInstance(error, tonaria.Error)  # what callers caught so far
        self.assertEqual(error.errno, code)
        self.assertEqual(error.filename, os.fsdecode(path))
        # The library's message, not "[Errno 2] ...".
        self.assertEqual(str(error), "Error: cannot open file: " + os.fsdecode(path))

    def test_files_that_cannot_be_read(self):
        with tempfile.TemporaryDirectory() as folder:
            plain = os.path.join(folder, "plain.krn")
            pathlib.Path(plain).write_text("**kern\n4c\n*-\n")
            cases = [
                ("missing", os.path.join(folder, "missing.krn"), FileNotFoundError,
                 tonaria.FileNotFoundError, errno.ENOENT),
                ("missing as bytes", os.fsencode(os.path.join(folder, "gone.krn")), FileNotFoundError,
                 tonaria.FileNotFoundError, errno.ENOENT),
                ("missing as a Path", pathlib.Path(folder) / "absent.krn", FileNotFoundError,
                 tonaria.FileNotFoundError, errno.ENOENT),
                ("a directory", folder, IsADirectoryError, tonaria.IsADirectoryError, errno.EISDIR),
                # No builtin of its own to match: the general file error.
                ("below a file", os.path.join(plain, "x.krn"), NotADirectoryError, tonaria.NotADirectoryError,
                 errno.ENOTDIR),
            ]
            for label, path, builtin, ours, code in cases:
                with self.subTest(label):
                    self.assertFileError(path, builtin, ours, code)

    def test_a_file_that_may_not_be_read(self):
        with tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o755)
            locked = os.path.join(folder, "locked.krn")
            pathlib.Path(locked).write_text("**kern\n4c\n*-\n")
            os.chmod(locked, 0)
            if os.geteuid() != 0:
                self.assertFileError(locked, PermissionError, tonaria.PermissionError, errno.EACCES)
                return
            # root reads any file: ask as nobody, in a process of its own.
            probe = ("import tonaria, sys\n"
                     "try:\n    tonaria.read(sys.argv[1])\n"
                     "except PermissionError as e:\n"
                     "    print(type(e).__name__, isinstance(e, tonaria.Error), e.errno, e.filename, str(e))\n")
            env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(tonaria.__file__)))
            run = subprocess.run([sys.executable, "-c", probe, locked], capture_output=True, text=True,
                                 env=env, timeout=60, preexec_fn=lambda: (os.setgid(65534), os.setuid(65534)))
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(run.stdout.split(" ", 4),
                             ["PermissionError", "True", str(errno.EACCES), locked,
                              "Error: cannot open file: " + locked + "\n"])

    def assertWriteError(self, write, path, builtin, ours, code, what):
        with self.assertRaises(builtin) as raised:
            write(path)
        error = raised.exception
        self.assertIsInstance(error, ours)
        self.assertIsInstance(error, tonaria.FileError)
        self.assertIsInstance(error, tonaria.Error)
        self.assertEqual(error.errno, code)
        self.assertEqual(error.filename, os.fsdecode(path))
        self.assertEqual(str(error), "Error: cannot write %s to %s: %s" % (what, os.fsdecode(path),
                                                                         os.strerror(code)))

    def test_files_that_cannot_be_written(self):
        score = tonaria.read(MINUET)
        writers = [(score.write_midi, "the MIDI file", ".mid"),
                   (score.write_musicxml, "the MusicXML document", ".musicxml"),
                   (score.write_musicxml, "the MusicXML document", ".mxl")]
        with tempfile.TemporaryDirectory() as folder:
            plain = os.path.join(folder, "plain.krn")
            pathlib.Path(plain).write_text("**kern\n4c\n*-\n")
            for write, what, suffix in writers:
                cases = [
                    ("missing folder", os.path.join(folder, "absent", "x" + suffix), FileNotFoundError,
                     tonaria.FileNotFoundError, errno.ENOENT),
                    ("missing folder as bytes", os.fsencode(os.path.join(folder, "gone", "x" + suffix)),
                     FileNotFoundError, tonaria.FileNotFoundError, errno.ENOENT),
                    ("a directory", pathlib.Path(folder), IsADirectoryError, tonaria.IsADirectoryError,
                     errno.EISDIR),
                    ("below a file", os.path.join(plain, "x" + suffix), NotADirectoryError,
                     tonaria.NotADirectoryError, errno.ENOTDIR),
                ]
                if os.path.exists("/dev/full"):
                    cases.append(("a full device", "/dev/full", OSError, tonaria.FileError, errno.ENOSPC))
                for label, path, builtin, ours, code in cases:
                    with self.subTest(what=what, suffix=suffix, case=label):
                        self.assertWriteError(write, path, builtin, ours, code, what)
            self.assertEqual(sorted(os.listdir(folder)), ["plain.krn"], "nothing left behind")

    def test_a_folder_that_may_not_be_written(self):
        if os.geteuid() == 0:
            self.skipTest("running as root, which may write into any folder")
        score = tonaria.read(MINUET)
        with tempfile.TemporaryDirectory() as folder:
            locked = os.path.join(folder, "locked")
            os.mkdir(locked, 0o555)
            try:
                for write, what in [(score.write_midi, "the MIDI file"),
                                    (score.write_musicxml, "the MusicXML document")]:
                    with self.subTest(what=what):
                        self.assertWriteError(write, os.path.join(locked, "x.out"), PermissionError,
                                              tonaria.PermissionError, errno.EACCES, what)
                self.assertEqual(os.listdir(locked), [])
            finally:
                os.chmod(locked, 0o755)

    def test_a_star_import_keeps_the_builtins(self):
        # The classes named as Python's own stay behind tonaria.; a star
        # import would otherwise make `except FileNotFoundError` miss open()'s.
        names = {}
        exec("from tonaria import *", names)
        self.assertIn("Error", names)
        self.assertIn("read_corpus", names)
        for name in ("FileNotFoundError", "PermissionError", "IsADirectoryError", "NotADirectoryError", "Warning"):
            self.assertNotIn(name, names)
            self.assertTrue(issubclass(getattr(tonaria, name), getattr(builtins, name)))

    def test_a_malformed_file_is_no_os_error(self):
        with tempfile.TemporaryDirectory() as folder:
            bad = os.path.join(folder, "bad.krn")
            pathlib.Path(bad).write_text("**kern\n4c\t4d\n*-\n")
            with self.assertRaises(tonaria.Error) as raised:
                tonaria.read(bad)
            self.assertNotIsInstance(raised.exception, OSError)


class ArgumentTypeTest(unittest.TestCase):
    def test_wrong_types_name_the_function_and_the_argument(self):
        score = tonaria.read(MINUET)
        # (call, function, argument, type named)
        cases = [
            (lambda: score.notes(tempo="fast"), "Score.notes()", "tempo", "str"),
            (lambda: score.notes(expand=3), "Score.notes()", "expand", "int"),
            (lambda: score.notes(pitch_class="yes"), "Score.notes()", "pitch_class", "str"),
            (lambda: score.notes(dynamics=None), "Score.notes()", "dynamics", "NoneType"),
            (lambda: score.notes(tempo=1j), "Score.notes()", "tempo", "complex"),
            (lambda: score.notes_frame(tempo=[120]), "Score.notes_frame()", "tempo", "list"),
            (lambda: score.events(expand=1.5), "Score.events()", "expand", "float"),
            (lambda: score.events_array(tempo=b"90"), "Score.events_array()", "tempo", "bytes"),
            (lambda: score.events_frame(pitch_class=0.5), "Score.events_frame()", "pitch_class", "float"),
            (lambda: score.midi_bytes(tempo="slow"), "Score.midi_bytes()", "tempo", "str"),
            (lambda: score.events_array(perform="yes"), "Score.events_array()", "perform", "str"),
            (lambda: score.events_frame(perform=0.5), "Score.events_frame()", "perform", "float"),
            (lambda: score.line("3"), "Score.line()", "index", "str"),
            (lambda: score.line(None), "Score.line()", "index", "NoneType"),
            (lambda: score.line(1.0), "Score.line()", "index", "float"),
            (lambda: score["x"], "Score.__getitem__()", "index", "str"),
            (lambda: score[1:3], "Score.__getitem__()", "index", "slice"),
            (lambda: score.original_line(2.5), "Score.original_line()", "index", "float"),
            (lambda: score.original_line([1]), "Score.original_line()", "index", "list"),
            (lambda: score.musicxml(expand=3), "Score.musicxml()", "expand", "int"),
            (lambda: score.write_musicxml(None), "Score.write_musicxml()", "path", "NoneType"),
            (lambda: score.expand(3), "Score.expand()", "name", "int"),
            (lambda: score.write_midi(3), "Score.write_midi()", "path", "int"),
            (lambda: score.write_midi("/tmp/x.mid", expand=["A"]), "Score.write_midi()", "expand", "list"),
            (lambda: tonaria.read(3), "read()", "path", "int"),
            (lambda: tonaria.read(None), "read()", "path", "NoneType"),
            (lambda: tonaria.read_string(3), "read_string()", "text", "int"),
            (lambda: tonaria.read_corpus(3), "read_corpus()", "paths", "int"),
            (lambda: tonaria.read_corpus([MINUET, 3]), "read_corpus()", "paths", "int"),
            (lambda: tonaria.read_corpus([MINUET], threads="4"), "read_corpus()", "threads", "str"),
            (lambda: tonaria.read_corpus([MINUET], threads=2.0), "read_corpus()", "threads", "float"),
            (lambda: tonaria.read_corpus([MINUET], progress=5), "read_corpus()", "progress", "int"),
            (lambda: tonaria.read_corpus([MINUET], tempo="x"), "read_corpus()", "tempo", "str"),
            (lambda: tonaria.corpus_frame(3), "corpus_frame()", "corpus", "int"),
            (lambda: tonaria.corpus_frame([score]), "corpus_frame()", "corpus", "tonaria.Score"),
        ]
        for call, function, argument, given in cases:
            with self.subTest(function=function, argument=argument, given=given):
                with self.assertRaises(TypeError) as raised:
                    call()
                message = str(raised.exception)
                self.assertTrue(message.startswith("%s argument '%s' must be " % (function, argument)), message)
                self.assertTrue(message.endswith(", not " + given), message)

    def test_values_of_other_numeric_types_are_taken(self):
        # numpy scalars, ints for flags and paths as Path or bytes are what
        # Python code passes without thinking; they mean what they say.
        score = tonaria.read(MINUET)
        plain = score.notes(tempo=90, pitch_class=True, dynamics=False)
        for tempo, flag in [(90.0, 1), (numpy.float64(90), numpy.bool_(True)), (numpy.int32(90), True)]:
            with self.subTest(tempo=type(tempo).__name__, flag=type(flag).__name__):
                self.assertEqual(score.notes(tempo=tempo, pitch_class=flag).tolist(), plain.tolist())
        for path in (pathlib.Path(MINUET), os.fsencode(MINUET)):
            self.assertEqual(len(tonaria.read(path)), len(score))
        # Indexes of any integer type, True among them, as for a list.
        for index in (numpy.int64(2), numpy.uint8(2), True):
            with self.subTest(index=type(index).__name__):
                self.assertEqual(score.line(index).text, score.line(int(index)).text)
                self.assertEqual(score[index].text, score.line(int(index)).text)
                self.assertEqual(score.original_line(index), int(index))

    def test_values_of_the_right_type_out_of_range(self):
        score = tonaria.read(MINUET)
        for index in (len(score), -len(score) - 1, 2**64, -2**64):
            for call in (score.line, score.__getitem__, score.original_line):
                with self.subTest(index=index, call=call.__name__), self.assertRaises(IndexError):
                    call(index)
        for threads in (0, -2):
            with self.subTest(threads=threads), self.assertRaisesRegex(ValueError, "'threads' must be positive"):
                tonaria.read_corpus([MINUET], threads=threads)
        with self.assertRaisesRegex(ValueError, "at least one"):
            tonaria.corpus_frame([])


if __name__ == "__main__":
    unittest.main()
