"""Failures raise tonaria.Error with the library's message; the interpreter
prints nothing and goes on, and failing over and over costs no memory."""

import contextlib
import os
import re
import tempfile
import unittest

import tonaria


def broken(kind, before):
    """A score with `before` good data lines, then a fault of one kind;
    returns the text and the 1-based line the fault is on."""
    good = ["4c"] * before
    if kind == "too many fields":
        lines = ["**kern"] + good + ["4c\t4d", "*-"]
        return lines, 2 + before
    if kind == "single *v":
        lines = ["**kern"] + good + ["*v", "4c", "*-"]
        return lines, 2 + before
    if kind == "split without enough fields":
        lines = ["**kern"] + good + ["*^", "4c\t4d\t4e", "*-"]
        return lines, 3 + before
    if kind == "*x without a partner":
        lines = ["**kern"] + good + ["*x", "*-"]
        return lines, 2 + before
    if kind == "undefined section":
        lines = ["**kern"] + good + ["*>[A,B]", "*>A", "4c", "*-"]
        return lines, 2 + before
    raise AssertionError(kind)


KINDS = ["too many fields", "single *v", "split without enough fields", "*x without a partner",
         "undefined section"]


def broken_inputs(count):
    for i in range(count):
        lines, fault = broken(KINDS[i % len(KINDS)], i // len(KINDS))
        yield KINDS[i % len(KINDS)], "\n".join(lines) + "\n", fault


def fail(text):
    """The message of reading and expanding text; None when it reads."""
    try:
        tonaria.read_string(text).expand()
    except tonaria.Error as error:
        return str(error)
    return None


@contextlib.contextmanager
def captured_descriptors():
    """What the process writes to its descriptors 1 and 2 meanwhile, where
    the library would print (sys.stdout would not see it)."""
    with tempfile.TemporaryFile() as sink:
        saved = [os.dup(1), os.dup(2)]
        written = []
        try:
            os.dup2(sink.fileno(), 1)
            os.dup2(sink.fileno(), 2)
            yield written
        finally:
            os.dup2(saved[0], 1)
            os.dup2(saved[1], 2)
            for fd in saved:
                os.close(fd)
            sink.seek(0)
            written.append(sink.read())


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class ErrorTest(unittest.TestCase):
    def test_error_is_a_value_error(self):
        self.assertTrue(issubclass(tonaria.Error, ValueError))

    def test_messages_carry_the_line_of_the_fault(self):
        # Each kind of fault at three depths: the number in the message
        # follows the line, so it is the library's own message.
        for kind in KINDS:
            for before in (0, 3, 40):
                with self.subTest(kind=kind, before=before):
                    lines, fault = broken(kind, before)
                    message = fail("\n".join(lines) + "\n")
                    self.assertIsNotNone(message)
                    self.assertTrue(message.startswith("Error"), message)
                    numbers = [int(n) for n in re.findall(r"line(?: of error)?:? (\d+)", message)]
                    self.assertIn(fault, numbers, message)

    def test_files_that_cannot_be_read(self):
        with tempfile.TemporaryDirectory() as folder:
            missing = os.path.join(folder, "missing.krn")
            cases = [("missing file", missing), ("directory", folder)]
            for label, path in cases:
                with self.subTest(label), self.assertRaises(tonaria.Error) as raised:
                    tonaria.read(path)
                self.assertEqual(str(raised.exception), "Error: cannot open file: " + path)

    def test_unknown_expansion_list(self):
        score = tonaria.read_string("**kern\n*>[A]\n*>A\n4c\n*-\n")
        with self.assertRaises(tonaria.Error) as raised:
            score.expand("full")
        self.assertEqual(str(raised.exception), 'Error: no expansion list named "full"; the file has ""')
        # A file without lists has none to name either.
        with self.assertRaises(tonaria.Error) as raised:
            tonaria.read_string("**kern\n*>A\n4c\n*-\n").expand("full")
        self.assertEqual(str(raised.exception), "Error: the file has no expansion list named full")

    def test_an_expansion_is_not_expanded_again(self):
        played = tonaria.read_string("**kern\n*>[A,A]\n*>A\n4c\n*-\n").expand()
        with self.assertRaisesRegex(tonaria.Error, "already an expansion"):
            played.expand()

    def test_a_null_byte_in_a_path_is_refused(self):
        with self.assertRaises(ValueError):
            tonaria.read("a\0b.krn")

    def test_two_hundred_failures_print_nothing_and_leak_nothing(self):
        inputs = list(broken_inputs(200))
        with captured_descriptors() as written:
            messages = [fail(text) for _, text, _ in inputs]
            # Warmed up: allocator pools and interned strings are in place.
            settled = resident_bytes()
            for _ in range(5):
                for _, text, _ in inputs:
                    fail(text)
            grown = resident_bytes() - settled
        self.assertEqual(written, [b""])
        self.assertNotIn(None, messages)
        # The interpreter and the module still work.
        self.assertEqual(len(tonaria.read_string("**kern\n4c\n*-\n")), 4)
        self.assertLess(grown, 4 << 20, "resident memory grew by %d bytes over 1000 failures" % grown)


if __name__ == "__main__":
    unittest.main()
