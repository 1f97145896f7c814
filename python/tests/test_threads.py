"""A thread pool over the corpus gives what a loop gives."""

import concurrent.futures
import unittest

import tonaria
from support import corpus_files, sample


def summary(path):
    """What a score shows: its lines, key and expansion, or its error."""
    try:
        score = tonaria.read(path)
        played = score.expand()
        notes = score.notes()
        return (str(score), score.key(), score.expansion_names(), str(played),
                [played.original_line(i) for i in range(len(played))],
                notes.tobytes() if len(notes) == 0 else [tuple(row) for row in notes],
                score.events(expand=""))
    except tonaria.Error as error:
        return ("error", str(error))


class ThreadPoolTest(unittest.TestCase):
    def test_pool_of_eight_equals_a_loop(self):
        files = sample(corpus_files(), 200)
        if not files:
            self.skipTest("no corpus (../shared/corpus next to the repo or TONARIA_CORPUS_DIR)")
        looped = [summary(path) for path in files]
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            pooled = list(pool.map(summary, files))
        for path, a, b in zip(files, looped, pooled):
            self.assertEqual(a, b, path)

    def test_threads_sharing_one_score(self):
        # The key analysis fills caches of the score; threads asking one
        # score at once take turns and agree.
        files = sample(corpus_files(), 20)
        if not files:
            self.skipTest("no corpus (../shared/corpus next to the repo or TONARIA_CORPUS_DIR)")
        for path in files:
            score = tonaria.read(path)
            with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
                keys = list(pool.map(lambda _: score.key(), range(16)))
            self.assertEqual(keys, [score.key()] * 16, path)


if __name__ == "__main__":
    unittest.main()
