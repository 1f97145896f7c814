"""Times tonaria.read_corpus() over a whole corpus against the loop a user
writes without it, a single thread calling read(path).notes() per file.

    PYTHONPATH=BUILD/python /usr/bin/python3 python/bench/bench_corpus.py \\
        [--corpus DIR] [--runs 3] [--threads N]

Wall-clock, best of the runs; the two take turns run by run, so that the
load of a shared machine weighs alike on both. Also shown: read_corpus on
one thread (what the threads add), the loop with the arrays concatenated
into one table (what a user needs next), and corpus_frame(), the DataFrame.
The interpreter's start-up and the import are not counted. The CPU time
of the process (all its threads) is shown beside: on a machine that other
work shares, it is what the threads cost, whatever share of the cores they
got.
"""

import argparse
import gc
import os
import pathlib
import time

import numpy
import pandas

import tonaria


def loop(files):
    tables = []
    for path in files:
        try:
            tables.append(tonaria.read(path).notes())
        except tonaria.Error:
            pass
    return tables


def timed(call):
    """Wall-clock seconds, and the process's CPU seconds over all threads."""
    gc.collect()
    start, cpu = time.perf_counter(), time.process_time()
    result = call()
    timed.cpu = time.process_time() - cpu
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default = os.environ.get("TONARIA_CORPUS_DIR") or str(pathlib.Path(__file__).resolve().parents[3] / "shared" / "corpus")
    parser.add_argument("--corpus", default=default)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--threads", type=int, default=None, help="read_corpus threads (default: one per core)")
    args = parser.parse_args()

    files = sorted(str(p) for p in pathlib.Path(args.corpus).rglob("*.krn") if p.is_file())
    if not files:
        raise SystemExit("no *.krn files under " + args.corpus)
    best = {}
    cpu = {}

    def note(name, seconds):
        if seconds < best.get(name, float("inf")):
            best[name] = seconds
            cpu[name] = timed.cpu

    for _ in range(args.runs):
        seconds, tables = timed(lambda: loop(files))
        note("loop", seconds)
        notes = sum(len(t) for t in tables)
        seconds, joined = timed(lambda: numpy.concatenate(tables))
        note("concatenate", seconds)
        del tables
        seconds, _ = timed(lambda: pandas.DataFrame(joined))
        note("frame", seconds)
        del joined
        seconds, corpus = timed(lambda: tonaria.read_corpus(files, threads=args.threads))
        note("read_corpus", seconds)
        assert len(corpus.notes) == notes, (len(corpus.notes), notes)
        seconds, _ = timed(lambda: tonaria.corpus_frame(corpus))
        note("corpus_frame", seconds)
        del corpus
        seconds, _ = timed(lambda: tonaria.read_corpus(files, threads=1))
        note("read_corpus_1", seconds)

    cores = os.cpu_count()
    print("%d files, %d notes, %d cores, load average %.1f" % (len(files), notes, cores, os.getloadavg()[0]))
    print("loop over read(p).notes()           %6.2f s" % best["loop"])
    print("  + numpy.concatenate               %6.2f s" % best["concatenate"])
    print("  + pandas.DataFrame of that        %6.2f s" % best["frame"])
    print("read_corpus, threads=%-4s          %6.2f s   %5.1fx the loop"
          % (args.threads or "all", best["read_corpus"], best["loop"] / best["read_corpus"]))
    print("read_corpus, threads=1              %6.2f s   %5.1fx the loop"
          % (best["read_corpus_1"], best["loop"] / best["read_corpus_1"]))
    print("corpus_frame of it                  %6.2f s" % best["corpus_frame"])
    print("to one DataFrame: loop %.2f s, read_corpus + corpus_frame %.2f s (%.1fx)"
          % (best["loop"] + best["concatenate"] + best["frame"], best["read_corpus"] + best["corpus_frame"],
             (best["loop"] + best["concatenate"] + best["frame"]) / (best["read_corpus"] + best["corpus_frame"])))
    # On a shared machine the threads get what the other processes leave;
    # the CPU time says what read_corpus costs, whoever else runs.
    print("CPU time: loop %.2f s, read_corpus on all threads %.2f s, on one %.2f s"
          % (cpu["loop"], cpu["read_corpus"], cpu["read_corpus_1"]))


if __name__ == "__main__":
    main()
