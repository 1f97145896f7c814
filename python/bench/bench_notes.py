"""Times the module's read + notes() on the largest corpus files against the
tool's listing of the same files, and a plain Python reading of them; then
the calls of scores already read, in a loop and in a thread pool.

    PYTHONPATH=BUILD/python /usr/bin/python3 python/bench/bench_notes.py \\
        --tool BUILD/kernevents [--corpus DIR] [--count 10] [--runs 5] \\
        [--pool-files 400] [--workers 8]

Whole time over all the files, best of the runs; the interpreter's start-up
is not counted (the module is imported first), the tool's own process is
(its listing goes to /dev/null). The pool figures show whether a call
releases the interpreter's lock for its work: a call that holds it takes
as long in a pool as in a loop.
"""

import argparse
import concurrent.futures
import os
import pathlib
import subprocess
import time

import tonaria


def largest(corpus, count):
    files = [p for p in pathlib.Path(corpus).rglob("*.krn") if p.is_file()]
    return [str(p) for p in sorted(files, key=lambda p: p.stat().st_size)[-count:]]


def module(files):
    notes = 0
    for path in files:
        notes += len(tonaria.read(path).notes())
    return notes


def tool(files, binary):
    for path in files:
        subprocess.run([binary, path], stdout=subprocess.DEVNULL, check=True)


def plain_python(files):
    """The least a Python reader does: lines, tabs, and a count of the
    tokens that hold a note (a pitch letter, not a rest)."""
    notes = 0
    for path in files:
        with open(path, encoding="latin-1") as f:
            for line in f:
                if not line or line[0] in "!*=\n":
                    continue
                for token in line.rstrip("\n").split("\t"):
                    for note in token.split(" "):
                        if note != "." and "r" not in note and any(c in "abcdefgABCDEFG" for c in note):
                            notes += 1
    return notes


def spread(corpus, count):
    """count corpus files spread over the whole corpus, as the tests sample."""
    files = sorted(str(p) for p in pathlib.Path(corpus).rglob("*.krn") if p.is_file())
    if len(files) <= count:
        return files
    step = len(files) / count
    return [files[int(i * step)] for i in range(count)]


def readable(files):
    scores = []
    for path in files:
        try:
            scores.append(tonaria.read(path))
        except tonaria.Error:
            pass
    return scores


# The calls timed on scores already read, by name.
POOL_CALLS = [
    ("notes()", lambda score: score.notes()),
    ("events()", lambda score: score.events()),
    ("midi_bytes()", lambda score: score.midi_bytes()),
    ("key()", lambda score: score.key()),
]


def loop_and_pool(scores, call, runs, workers):
    """Best time of the call over all the scores in a loop, and in a pool."""
    t_loop = best(runs, lambda: [call(s) for s in scores])
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        t_pool = best(runs, lambda: list(pool.map(call, scores)))
    return t_loop, t_pool


def best(runs, call):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    here = pathlib.Path(__file__).resolve()
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--corpus", default=str(here.parents[3] / "shared" / "corpus"))
    parser.add_argument("--count", type=int, default=10)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--pool-files", type=int, default=400)
    parser.add_argument("--workers", type=int, default=8)
    args = parser.parse_args()
    files = largest(args.corpus, args.count)
    megabytes = sum(os.path.getsize(p) for p in files) / 1e6
    count = module(files)  # warm the file cache and the module
    t_module = best(args.runs, lambda: module(files))
    t_tool = best(args.runs, lambda: tool(files, args.tool))
    t_plain = best(args.runs, lambda: plain_python(files))
    print("%d files, %.1f MB, %d notes" % (len(files), megabytes, count))
    print("| reading | time s | / tool |")
    print("|---|---:|---:|")
    print("| kernevents FILE (listing to /dev/null) | %.3f | 1.00 |" % t_tool)
    print("| tonaria.read + notes() | %.3f | %.2f |" % (t_module, t_module / t_tool))
    print("| plain Python (lines, tabs, note count) | %.3f | %.2f |" % (t_plain, t_plain / t_tool))
    verdict = "PASS" if t_module <= 1.5 * t_tool else "FAIL"
    print("module within 1.5 x the tool: %s (%.2f x)" % (verdict, t_module / t_tool))

    scores = readable(spread(args.corpus, args.pool_files))
    print()
    print("%d scores read, %d cores: loop vs pool of %d" % (len(scores), os.cpu_count(), args.workers))
    print("| call | loop s | pool s | loop / pool |")
    print("|---|---:|---:|---:|")
    for name, call in POOL_CALLS:
        t_loop, t_pool = loop_and_pool(scores, call, args.runs, args.workers)
        print("| %s | %.3f | %.3f | %.2f |" % (name, t_loop, t_pool, t_loop / t_pool))


if __name__ == "__main__":
    main()
