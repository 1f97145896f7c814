"""read_corpus() is the per-file note tables of notes() put end to end, a
file column in front and the texts coded; corpus_frame() the same as a
DataFrame of categoricals."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings

import numpy

import tonaria
from support import REPO, corpus_files, sample

MINUET = str(REPO / "examples" / "minuet.krn")
NO_CORPUS = "no corpus (../shared/corpus next to the repo or TONARIA_CORPUS_DIR)"


def decoded(corpus, column):
    """A column as the values it stands for: texts for the coded ones."""
    values = corpus.notes[column]
    return corpus.texts[column][values] if column in corpus.texts else values


def per_file(files, **options):
    """What a loop over notes() gives: the tables of the files that read,
    and (file, message) for the others."""
    tables, failures = [], []
    for path in files:
        try:
            tables.append((path, tonaria.read(path).notes(**options)))
        except tonaria.Error as error:
            failures.append((path, str(error)))
    return tables, failures


class CorpusTest(unittest.TestCase):
    def assertIsConcatenation(self, corpus, tables):
        """corpus.notes, decoded, is the tables end to end, column by column."""
        rows = sum(len(t) for _, t in tables)
        self.assertEqual(len(corpus.notes), rows)
        files = numpy.concatenate([numpy.full(len(t), path, dtype=object) for path, t in tables]) \
            if tables else numpy.array([], dtype=object)
        self.assertTrue(numpy.array_equal(decoded(corpus, "file"), files))
        for column in tonaria.read(MINUET).notes().dtype.names:
            expected = numpy.concatenate([t[column] for _, t in tables])
            got = decoded(corpus, column)
            self.assertEqual(got.dtype, expected.dtype, column)
            # Values to the bit; beat is NaN on some lines.
            equal = got == expected
            if got.dtype.kind == "f":
                equal |= numpy.isnan(got) & numpy.isnan(expected)
            self.assertTrue(equal.all(), "%s differs first at row %d" % (column, numpy.argmin(equal)))

    def test_the_whole_corpus_is_the_files_end_to_end(self):
        files = corpus_files()
        if not files:
            self.skipTest(NO_CORPUS)
        root = os.environ.get("TONARIA_CORPUS_DIR") or str(REPO.parent / "shared" / "corpus")
        corpus = tonaria.read_corpus(root)
        # The folder is searched as the tests search it, in the same order.
        self.assertEqual(list(corpus.texts["file"]), files)
        tables, failures = per_file(files)
        self.assertEqual(corpus.failures, failures)
        self.assertIsConcatenation(corpus, tables)

    def test_options_and_threads(self):
        files = sample(corpus_files(), 60) or [MINUET]
        options = dict(expand="", dynamics=True, tempo=80, pitch_class=True)
        tables, failures = per_file(files, **options)
        one = tonaria.read_corpus(files, threads=1, **options)
        many = tonaria.read_corpus(files, threads=7, **options)
        self.assertEqual(one.failures, failures)
        self.assertIsConcatenation(one, tables)
        # The codes and tables do not depend on how many threads read.
        self.assertEqual(one.notes.tobytes(), many.notes.tobytes())
        for column in one.texts:
            self.assertEqual(list(one.texts[column]), list(many.texts[column]), column)

    def test_failures_are_listed_and_the_rest_goes_on(self):
        with tempfile.TemporaryDirectory() as folder:
            good = os.path.join(folder, "good.krn")
            shutil.copy(MINUET, good)
            broken = os.path.join(folder, "broken.krn")
            pathlib.Path(broken).write_text("**kern\n4c\t4d\n*-\n")
            unplayable = os.path.join(folder, "zero_tempo.krn")
            pathlib.Path(unplayable).write_text("**kern\n*MM0\n4c\n*-\n")
            missing = os.path.join(folder, "missing.krn")
            files = [broken, good, missing, folder, unplayable, good]
            corpus = tonaria.read_corpus(files, threads=3)
            tables, failures = per_file(files)
            self.assertEqual([f for f, _ in corpus.failures], [broken, missing, folder, unplayable])
            self.assertEqual(corpus.failures, failures)
            self.assertIsConcatenation(corpus, tables)
            # A file named twice is one text of the file table.
            self.assertEqual(list(corpus.texts["file"]), [broken, good, missing, folder, unplayable])

    def test_warnings_name_their_file(self):
        with tempfile.TemporaryDirectory() as folder:
            warns = os.path.join(folder, "warns.krn")
            pathlib.Path(warns).write_text("**kern\t*x\n4c\t4d\n*-\t*-\n")
            files = [MINUET, warns]
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                corpus = tonaria.read_corpus(files)
            self.assertEqual([(w.category, str(w.message)) for w in caught],
                             [(tonaria.Warning, warns + ": Error on line 1: nonexclusive")])
            self.assertEqual(corpus.failures, [])
            self.assertEqual(list(corpus.texts["file"]), files, "the file is read all the same")
            with warnings.catch_warnings():
                warnings.simplefilter("error", tonaria.Warning)
                with self.assertRaises(tonaria.Warning):
                    tonaria.read_corpus(files)

    def test_a_folder_is_searched_for_krn_files(self):
        with tempfile.TemporaryDirectory() as folder:
            layout = ["b.krn", "a/z.krn", "a/b/c.krn", "a-1.krn", "notes.txt", "x.KRN", "deep/er/y.krn"]
            for name in layout:
                path = pathlib.Path(folder, name)
                path.parent.mkdir(parents=True, exist_ok=True)
                shutil.copy(MINUET, path)
            os.mkdir(os.path.join(folder, "dir.krn"))  # not a file: left out
            expected = sorted(str(p) for p in pathlib.Path(folder).rglob("*.krn") if p.is_file())
            for given in (folder, pathlib.Path(folder), os.fsencode(folder)):
                with self.subTest(type(given).__name__):
                    corpus = tonaria.read_corpus(given)
                    self.assertEqual(list(corpus.texts["file"]), expected)
                    self.assertEqual(corpus.failures, [])
            # One file alone is a corpus of one.
            self.assertEqual(len(tonaria.read_corpus(MINUET).notes), len(tonaria.read(MINUET).notes()))

    def test_nothing_to_read(self):
        with tempfile.TemporaryDirectory() as folder:
            for corpus in (tonaria.read_corpus([]), tonaria.read_corpus(folder)):
                self.assertEqual(len(corpus.notes), 0)
                self.assertEqual(corpus.notes.dtype, tonaria.read_corpus([MINUET]).notes.dtype)
                self.assertEqual(corpus.failures, [])
                self.assertEqual(len(tonaria.corpus_frame(corpus)), 0)

    def test_progress(self):
        files = sample(corpus_files(), 40) or [MINUET] * 40
        calls = []
        tonaria.read_corpus(files, threads=4, progress=lambda done, total: calls.append((done, total)))
        self.assertEqual(calls[-1], (len(files), len(files)))
        dones = [d for d, _ in calls]
        self.assertEqual(dones, sorted(dones))
        self.assertEqual({t for _, t in calls}, {len(files)})

    def test_an_error_in_progress_stops_the_reading(self):
        files = [MINUET] * 2000

        class Enough(Exception):
            pass

        def stop(done, total):
            raise Enough(done)

        with self.assertRaises(Enough):
            tonaria.read_corpus(files, threads=2, progress=stop)
        # The module goes on working afterwards.
        self.assertEqual(len(tonaria.read_corpus(files[:3]).notes), 3 * len(tonaria.read(MINUET).notes()))

    def test_frame(self):
        files = sample(corpus_files(), 30) or [MINUET]
        corpus = tonaria.read_corpus(files)
        frame = tonaria.corpus_frame(corpus)
        self.assertEqual(list(frame.columns), list(corpus.notes.dtype.names))
        for column in corpus.notes.dtype.names:
            if column in corpus.texts:
                self.assertEqual(str(frame[column].dtype), "category", column)
                self.assertEqual(list(frame[column].cat.categories), list(corpus.texts[column]), column)
                self.assertTrue(numpy.array_equal(frame[column].to_numpy(), decoded(corpus, column)), column)
            else:
                self.assertTrue(numpy.array_equal(frame[column].to_numpy(), corpus.notes[column], equal_nan=True))
        # Parts read apart make the frame of the whole, categories united.
        middle = len(files) // 2
        parts = [tonaria.read_corpus(files[:middle]), tonaria.read_corpus(files[middle:])]
        joined = tonaria.corpus_frame(parts)
        self.assertEqual(str(joined["kern"].dtype), "category")
        for column in frame.columns:
            self.assertTrue(numpy.array_equal(joined[column].to_numpy(), frame[column].to_numpy(),
                                              equal_nan=frame[column].dtype.kind == "f"), column)

    def test_readme_recipes(self):
        # The README's corpus recipes, as they stand, on the repository's
        # own examples folder; the Dask one where Dask is installed.
        readme = (REPO / "README.md").read_text()
        section = readme.split("\n### A corpus in one call\n", 1)
        self.assertEqual(len(section), 2, "README.md has no corpus section")
        section = section[1].split("\n#", 1)[0]
        blocks = re.findall(r"```python\n(.*?)```", section, re.S)
        self.assertEqual(len(blocks), 2, "the corpus section has a recipe and a Dask one")
        env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(tonaria.__file__)))
        for block, needs in zip(blocks, (None, "dask.bag")):
            with self.subTest(needs=needs):
                if needs:
                    try:
                        __import__(needs)
                    except ImportError:
                        self.skipTest("%s is not installed (Debian: python3-dask)" % needs)
                run = subprocess.run([sys.executable, "-c", block], cwd=REPO, capture_output=True, text=True,
                                     env=env, timeout=300)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertRegex(run.stdout, r"\d+ notes")


if __name__ == "__main__":
    unittest.main()
