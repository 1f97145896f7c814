"""What the module's tests share: where the repository and the corpus are."""

import os
import pathlib

REPO = pathlib.Path(os.environ.get("TONARIA_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))


def corpus_files():
    """Every .krn file of the corpus, sorted; [] when it is absent."""
    root = pathlib.Path(os.environ.get("TONARIA_CORPUS_DIR") or REPO.parent / "shared" / "corpus")
    if not root.is_dir():
        return []
    return sorted(str(p) for p in root.rglob("*.krn") if p.is_file())


def sample(paths, count):
    """count paths spread evenly over the list (all of them when fewer)."""
    if len(paths) <= count:
        return list(paths)
    step = len(paths) / count
    return [paths[int(i * step)] for i in range(count)]
