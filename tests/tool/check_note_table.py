"""Reads the CSV of each score with Python's csv module and its JSON with
json.loads, and checks them against the listing of the same score: as many
notes, in the same order, with the same track and key, and onsets that
agree with the listing's clock.

usage: check_note_table.py KERNEVENTS FILE...
Prints one line per disagreement and exits 1 if there is any.
"""
import csv
import io
import json
import subprocess
import sys

# The listing writes its steps and measure times with 6 significant digits.
def close(a, b):
    return abs(a - b) <= max(1e-3, 1e-5 * abs(b))


def run(tool, *arguments):
    done = subprocess.run([tool, *arguments], capture_output=True)
    return done.returncode, done.stdout


def listing_notes(text, events):
    """(onset, track, key) of every NoteOn of the listing, in its order.

    The listing's steps are taken from the previous event of any kind, but
    only note lines print theirs; measure lines print their absolute time,
    and the other kinds are placed at the times the JSON gives them (in
    creation order, which is also their order in the listing)."""
    others = iter(e["time_s"] for e in events if e["type"] != "measure")
    clock = 0.0
    notes = []
    for line in text.splitlines():
        if line == "":
            continue
        if line.startswith("NoteOn") or line.startswith("NoteOff"):
            fields = line.split()
            clock += float(fields[1])
            if fields[0] == "NoteOn":
                notes.append((clock, int(fields[2]), int(fields[3])))
        elif line.startswith("// Measure"):
            clock = float(line.rsplit("=", 1)[1])
        else:
            clock = next(others)
    return notes


def check(tool, path):
    problems = []
    status, listing = run(tool, path)
    if status != 0:
        # A score the tool rejects has no table either.
        table_status, _ = run(tool, "--format", "csv", path)
        if table_status == 0:
            problems.append("the listing fails but the table does not")
        return problems
    _, csv_bytes = run(tool, "--format", "csv", path)
    _, json_bytes = run(tool, "--format", "json", path)
    document = json.loads(json_bytes.decode("utf-8"))
    rows = list(csv.DictReader(io.StringIO(csv_bytes.decode("utf-8", errors="replace"), newline="")))
    expected = listing_notes(listing.decode("utf-8", errors="replace"), document["events"])
    for name, notes in (("csv", rows), ("json", document["notes"])):
        if len(notes) != len(expected):
            problems.append(f"{name}: {len(notes)} notes, the listing has {len(expected)}")
            continue
        for n, (note, (onset, track, key)) in enumerate(zip(notes, expected)):
            got = (float(note["onset_s"]), int(note["track"]), int(note["key"]))
            if not close(got[0], onset) or got[1:] != (track, key):
                problems.append(f"{name}: note {n} is {got}, the listing has {(onset, track, key)}")
                break
            if float(note["offset_s"]) < got[0]:
                problems.append(f"{name}: note {n} ends before it starts")
                break
    return problems


def main():
    tool = sys.argv[1]
    failed = False
    for path in sys.argv[2:]:
        for problem in check(tool, path):
            print(f"{path}: {problem}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
