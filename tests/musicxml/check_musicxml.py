#!/usr/bin/python3
"""Checks of the MusicXML that kernevents writes (-o NAME.musicxml|.mxl).

  check_musicxml.py golden    --tool K --schema S --xmllint X DIR [--update]
  check_musicxml.py fixtures  --tool K --schema S --xmllint X DIR
  check_musicxml.py container --tool K --schema S --xmllint X DIR
  check_musicxml.py corpus    --tool K --schema S --xmllint X [--jobs N] CORPUS

The reader of MusicXML here is the tests' own (xml.etree): it follows the
cursor through <backup>, <forward> and <chord/>, merges tied notes, and
counts the marks, so that a document is checked against the note table
(kernevents --format csv) and against the **kern text, which it reads with
a small spine tracker of its own.
"""

import argparse
import csv
import io
import multiprocessing
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
from fractions import Fraction

# The note table's positions are sums of single-precision line lengths,
# which drift from the exact ones by some thousandths over a long score.
def close(a, b):
    return abs(a - b) <= 4e-3 + 1e-4 * abs(b)


TYPE_QUARTERS = {
    "maxima": Fraction(32), "long": Fraction(16), "breve": Fraction(8), "whole": Fraction(4),
    "half": Fraction(2), "quarter": Fraction(1), "eighth": Fraction(1, 2), "16th": Fraction(1, 4),
    "32nd": Fraction(1, 8), "64th": Fraction(1, 16), "128th": Fraction(1, 32), "256th": Fraction(1, 64),
    "512th": Fraction(1, 128), "1024th": Fraction(1, 256),
}
STEP_SEMITONES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


# ---------------------------------------------------------------- MusicXML

class XmlNote:
    __slots__ = ("part", "onset", "duration", "key", "name", "tie_start", "tie_stop", "staff",
                 "grace", "merged", "chord", "voice", "crossed")


def written_value(note):
    """Quarters a note's <type>, dots and tuplet ratio stand for."""
    t = note.find("type")
    if t is None:
        return Fraction(0)
    value = TYPE_QUARTERS[t.text]
    dots = len(note.findall("dot"))
    value = value * (2 - Fraction(1, 2 ** dots))
    tm = note.find("time-modification")
    if tm is not None:
        value = value * int(tm.findtext("normal-notes")) / int(tm.findtext("actual-notes"))
    return value


def read_musicxml(root):
    """The notes of a partwise document, part by part, with their absolute
    onsets in quarter notes, and its counts of marks."""
    notes = []
    counts = {"staccato": 0, "accent": 0, "fermata": 0, "slur": 0, "dynamics": 0, "lyric": 0,
              "divisions": 0}
    for part_index, part in enumerate(root.findall("part")):
        start = Fraction(0)
        divisions = 1
        for measure in part.findall("measure"):
            cursor = Fraction(0)
            furthest = Fraction(0)
            last_onset = Fraction(0)
            for element in measure:
                tag = element.tag
                if tag == "attributes":
                    d = element.findtext("divisions")
                    if d is not None:
                        divisions = int(d)
                        counts["divisions"] = max(counts["divisions"], divisions)
                elif tag == "backup":
                    cursor -= Fraction(int(element.findtext("duration")), divisions)
                elif tag == "forward":
                    cursor += Fraction(int(element.findtext("duration")), divisions)
                elif tag == "direction":
                    for dyn in element.iter("dynamics"):
                        counts["dynamics"] += len(list(dyn))
                elif tag == "note":
                    grace = element.find("grace") is not None
                    chord = element.find("chord") is not None
                    duration = Fraction(0) if grace else Fraction(int(element.findtext("duration")), divisions)
                    onset = last_onset if chord else cursor
                    if not chord:
                        last_onset = cursor
                        cursor += duration
                    pitch = element.find("pitch")
                    if pitch is not None:
                        n = XmlNote()
                        n.part = part_index
                        n.onset = start + onset
                        n.duration = written_value(element) if grace else duration
                        step = pitch.findtext("step")
                        alter = int(pitch.findtext("alter") or 0)
                        octave = int(pitch.findtext("octave"))
                        n.key = 12 * (octave + 1) + STEP_SEMITONES[step] + alter
                        n.name = step + ("#" * alter if alter > 0 else "-" * -alter) + str(octave)
                        ties = [t.get("type") for t in element.findall("tie")]
                        n.tie_start = "start" in ties
                        n.tie_stop = "stop" in ties
                        n.staff = element.findtext("staff")
                        n.grace = grace
                        n.merged = n.duration
                        n.chord = chord
                        n.voice = element.findtext("voice")
                        n.crossed = False
                        notes.append(n)
                    notations = element.findall("notations")
                    for no in notations:
                        counts["staccato"] += len(no.findall("articulations/staccato"))
                        counts["accent"] += len(no.findall("articulations/accent"))
                        counts["fermata"] += len(no.findall("fermata"))
                        counts["slur"] += sum(1 for s in no.findall("slur") if s.get("type") == "start")
                    counts["lyric"] += len(element.findall("lyric"))
                furthest = max(furthest, cursor)
            start += furthest
    return notes, counts


def merge_ties(notes):
    """Each note that begins a tie gets the length of the whole tie; the
    notes that end ties are not notes of their own."""
    stops = {}
    for n in notes:
        if n.tie_stop:
            stops.setdefault((n.part, n.key), []).append(n)
    for chain in stops.values():
        chain.sort(key=lambda n: n.onset)
    used = set()
    for n in sorted(notes, key=lambda n: n.onset):
        if not n.tie_start or n.tie_stop:
            continue
        total = n.duration
        current = n
        while current.tie_start:
            # A grace note takes no time: its tie goes to the note beside it.
            end = current.onset + (0 if current.grace else current.duration)
            following = None
            for candidate in stops.get((n.part, n.key), ()):
                if candidate.onset == end and id(candidate) not in used:
                    following = candidate
                    break
                if candidate.onset > end:
                    break
            if following is None:
                break
            used.add(id(following))
            total += following.duration
            n.crossed = n.crossed or following.voice != n.voice
            current = following
        n.merged = total
    return [n for n in notes if not n.tie_stop]


# ------------------------------------------------------------------ **kern

def read_kern(path):
    """Per spine line, the fields with the exclusive interpretation of each."""
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("utf-8", errors="replace")
    spines = []  # interpretation of each active spine
    tracks = []  # track number of each active spine
    next_track = 1
    rows = []
    for number, line in enumerate(text.split("\n")):
        line = line.rstrip("\r")
        if not line or line.startswith("!!"):
            continue
        fields = line.split("\t")
        if line.startswith("**"):
            spines = list(fields)
            tracks = list(range(next_track, next_track + len(fields)))
            next_track += len(fields)
            rows.append(("*", number, fields, list(spines), list(tracks)))
            continue
        kind = "=" if line.startswith("=") else "!" if line.startswith("!") else "*" if line.startswith("*") else "d"
        rows.append((kind, number, fields, list(spines), list(tracks)))
        if kind != "*":
            continue
        new_spines, new_tracks = [], []
        i = 0
        while i < len(fields) and i < len(spines):
            token = fields[i]
            if token == "*^":
                new_spines += [spines[i], spines[i]]
                new_tracks += [tracks[i], tracks[i]]
            elif token == "*v":
                j = i
                while j < len(fields) and fields[j] == "*v":
                    j += 1
                new_spines.append(spines[i])
                new_tracks.append(tracks[i])
                i = j
                continue
            elif token == "*x" and i + 1 < len(fields):
                new_spines += [spines[i + 1], spines[i]]
                new_tracks += [tracks[i + 1], tracks[i]]
                i += 2
                continue
            elif token == "*-":
                pass
            elif token == "*+":
                new_spines += [spines[i], None]
                new_tracks += [tracks[i], None]
            elif token.startswith("**"):
                new_spines.append(token)
                new_tracks.append(next_track)
                next_track += 1
            else:
                new_spines.append(spines[i])
                new_tracks.append(tracks[i])
            i += 1
        spines, tracks = new_spines, new_tracks
    return rows


DYNAMIC_WORDS = {"ppp", "pp", "p", "mp", "mf", "f", "ff", "fff", "pf", "sf", "sfz", "fz", "rf",
                 "rfz", "ffz", "sff", "fp", "fzp", "sfp"}


def visible(piece, i):
    return i + 1 >= len(piece) or piece[i + 1] != "y"


def kern_counts(rows):
    """What the **kern and **dynam data say: marks that are not hidden."""
    counts = {"staccato": 0, "accent": 0, "fermata": 0, "slur": 0, "dynamics": 0, "lyric": 0}
    for kind, _, fields, spines, _ in rows:
        if kind != "d":
            continue
        for token, spine in zip(fields, spines):
            if token == ".":
                continue
            if spine == "**kern":
                for piece in token.split(" "):
                    i = 0
                    while i < len(piece):
                        c = piece[i]
                        if c == "^" and i + 1 < len(piece) and piece[i + 1] == "^":
                            i += 2
                            continue
                        if visible(piece, i):
                            if c == "'":
                                counts["staccato"] += 1
                            elif c == "^":
                                counts["accent"] += 1
                            elif c == ";":
                                counts["fermata"] += 1
                            elif c == "(":
                                counts["slur"] += 1
                        i += 1
            elif spine == "**dynam":
                for word in re.findall(r"[a-z]+", token):
                    if not word.endswith("y") and word in DYNAMIC_WORDS:
                        counts["dynamics"] += 1
            elif spine in ("**text", "**silbe"):
                counts["lyric"] += 1
    return counts


# What the writer reads in a **kern note; anything else in one is not
# written (bowings, editorial marks, user signifiers).
READ_IN_KERN = set("abcdefgABCDEFGr0123456789.%#-nX[]_()LJKk/\\qPy'`^~;:tTmMwWS$ <>")
WRITTEN_SPINES = {"**kern", "**dynam", "**text", "**silbe"}
READ_INTERPRETATIONS = re.compile(
    r"\*(\*.*|part\d+|staff[\d/]+|I.*|clef.*|k\[.*|[a-gA-G][#-n]*:.*|M\d.*|met\(c\|?\)|MM.*|X?ped|X?(8va|8ba|15ma|15ba)"
    r"|[v^x+-]|>.*|)$", re.IGNORECASE)


def not_carried(rows):
    """What of the score the MusicXML does not hold, by kind."""
    found = {}

    def add(what, n=1):
        found[what] = found.get(what, 0) + n

    for kind, _, fields, spines, _ in rows:
        if kind == "!":
            add("layout records (!LO)", sum(1 for f in fields if f.startswith("!LO:")))
        elif kind == "*":
            for token, spine in zip(fields, spines):
                if spine == "**kern" and not READ_INTERPRETATIONS.match(token):
                    add("**kern interpretation " + (re.match(r"\*[A-Za-z]*", token).group(0) or token)[:12])
        elif kind == "d":
            for token, spine in zip(fields, spines):
                if token == ".":
                    continue
                if spine not in WRITTEN_SPINES:
                    add("tokens of %s spines" % spine)
                elif spine == "**kern":
                    for piece in token.split(" "):
                        for i, c in enumerate(piece):
                            if c not in READ_IN_KERN:
                                add("**kern signifier " + c)
                            elif c == "y" and i > 0 and piece[i - 1] != "y" and not (i + 1 < len(piece) and piece[i + 1] == "y"):
                                add("hidden marks (y)")
                elif spine == "**dynam":
                    for word in re.findall(r"[a-z]+", token):
                        if word.rstrip("y") not in DYNAMIC_WORDS:
                            add("**dynam words other than levels and accents")
    return found


def part_of_tracks(rows):
    """Part index (top part 0) of each **kern track: *partN groups them,
    else each is a part; parts from the rightmost spine."""
    kern_tracks = set()
    marking = {}
    for kind, _, fields, spines, tracks in rows:
        for token, spine, track in zip(fields, spines, tracks):
            if spine == "**kern" and track is not None:
                kern_tracks.add(track)
                if kind == "*" and re.fullmatch(r"\*part\d+", token) and track not in marking:
                    marking[track] = token
    parts = {}
    order = []
    for track in sorted(kern_tracks, reverse=True):
        key = marking.get(track, ("track", track))
        if key not in parts:
            parts[key] = len(order)
            order.append(key)
    return {t: parts[marking.get(t, ("track", t))] for t in kern_tracks}


# ------------------------------------------------------------- comparison

def read_table(kernevents, path, expand=False):
    result = subprocess.run([kernevents, "--format", "csv"] + (["-e"] if expand else []) + [path],
                            capture_output=True)
    if result.returncode != 0:
        return None
    rows = list(csv.DictReader(io.StringIO(result.stdout.decode("utf-8", errors="replace"))))
    return rows


def compare_notes(table, xml_notes, part_of):
    """Every row of the note table against the merged MusicXML notes; the
    differences by kind."""
    report = {"matched": 0, "missing": [], "tie_longer": 0, "tie_shorter": 0, "wrong_duration": [],
              "tie_examples": []}
    index = {}
    for n in xml_notes:
        index.setdefault((n.part, n.key), []).append(n)
    for notes in index.values():
        notes.sort(key=lambda n: n.onset)
    taken = set()
    for row in table:
        part = part_of.get(int(row["track"]), -1)
        key = int(row["key"])
        onset = float(row["onset_q"])
        duration = float(row["duration_q"])
        best = None
        best_rank = None
        for n in index.get((part, key), ()):
            if id(n) in taken or not close(float(n.onset), onset):
                continue
            if n.name != row["pitch"]:
                continue
            # Nearest in time, then one of the same length, then the one
            # tied as the row's text is, then the nearest in length.
            rank = (abs(float(n.onset) - onset), not close(float(n.merged), duration),
                    n.tie_start != ("[" in row["kern"]), abs(float(n.merged) - duration))
            if best is None or rank < best_rank:
                best, best_rank = n, rank
        if best is None:
            report["missing"].append((row["line"], row["kern"], onset))
            continue
        taken.add(id(best))
        if close(float(best.merged), duration):
            report["matched"] += 1
        elif best.tie_start and float(best.merged) > duration:
            report["tie_longer"] += 1
            kind = ("on a chord note after the first" if best.chord else
                    "into another voice (sub-spine)" if best.crossed else "in one voice")
            report.setdefault("longer_kinds", {})
            report["longer_kinds"][kind] = report["longer_kinds"].get(kind, 0) + 1
            report["matched"] += 1
            report["tie_examples"].append(("longer", row["line"], row["kern"], duration, float(best.merged)))
        elif best.tie_start or "[" in row["kern"]:
            report["tie_shorter"] += 1
            kind = ("the notation's tie ends on another note of the chord or pitch" if best.tie_start
                    else "the notation has no tie")
            report.setdefault("shorter_kinds", {})
            report["shorter_kinds"][kind] = report["shorter_kinds"].get(kind, 0) + 1
            report["matched"] += 1
            report["tie_examples"].append(("shorter", row["line"], row["kern"], duration, float(best.merged)))
        else:
            report["wrong_duration"].append((row["line"], row["kern"], duration, float(best.merged)))
    report["extra"] = len(xml_notes) - len(taken)
    return report


def validate(xmllint, schema, paths):
    """The files that fail the schema, with xmllint's words."""
    failures = {}
    if not paths:
        return failures
    result = subprocess.run([xmllint, "--noout", "--schema", schema] + list(paths), capture_output=True)
    text = result.stderr.decode("utf-8", errors="replace")
    for path in paths:
        if (path + " validates") not in text:
            lines = [l for l in text.splitlines() if l.startswith(path)]
            failures[path] = "\n".join(lines[:5])
    return failures


def dump(tool, score, out, expand=False):
    """kernevents [-e] -o OUT SCORE: the format follows from the name."""
    args = [tool] + (["-e"] if expand else []) + ["-o", out, score]
    result = subprocess.run(args, capture_output=True)
    return result.returncode, result.stderr.decode("utf-8", errors="replace")


def check_score(args):
    """One corpus score: status, validity, note completeness and counts."""
    kernevents, path, workdir = args
    out = os.path.join(workdir, str(abs(hash(path))) + ".musicxml")
    status, err = dump(kernevents, path, out)
    result = {"path": path, "status": status, "err": err[:300], "out": out}
    if status != 0:
        return result
    table = read_table(kernevents, path)
    try:
        root = ET.parse(out).getroot()
    except ET.ParseError as e:
        result["parse"] = str(e)
        return result
    notes, counts = read_musicxml(root)
    merged = merge_ties(notes)
    rows = read_kern(path)
    result["counts"] = counts
    result["expected"] = kern_counts(rows)
    result["not_carried"] = not_carried(rows)
    if table is not None:
        result["table"] = len(table)
        result["compare"] = compare_notes(table, merged, part_of_tracks(rows))
    return result


def run_corpus(options):
    if not os.path.isdir(options.paths[0]):
        print("SKIPPED: no corpus at", options.paths[0])
        return 0
    if not options.xmllint:
        print("SKIPPED: xmllint (Debian libxml2-utils) is not installed")
        return 0
    scores = []
    for folder, _, files in os.walk(options.paths[0]):
        scores += [os.path.join(folder, f) for f in files if f.endswith(".krn")]
    scores.sort()
    failures = 0
    totals = {"files": 0, "valid": 0, "table": 0, "matched": 0, "tie_longer": 0, "tie_shorter": 0, "extra": 0,
              "divisions": 0, "large_divisions": 0}
    tie_kinds = {}
    count_diff = {}
    left_out = {}
    with tempfile.TemporaryDirectory() as workdir:
        with multiprocessing.Pool(options.jobs) as pool:
            work = [(options.tool, s, workdir) for s in scores]
            batch = []
            for result in pool.imap(check_score, work, chunksize=4):
                totals["files"] += 1
                path = result["path"]
                if result["status"] != 0 or "parse" in result:
                    failures += 1
                    print("FAIL status/parse:", path, result.get("parse", ""), result["err"])
                    continue
                batch.append(result["out"])
                compare = result.get("compare")
                if compare is None:
                    failures += 1
                    print("FAIL no note table:", path)
                else:
                    totals["table"] += result["table"]
                    totals["matched"] += compare["matched"]
                    totals["tie_longer"] += compare["tie_longer"]
                    totals["tie_shorter"] += compare["tie_shorter"]
                    totals["extra"] += compare["extra"]
                    if compare["missing"] or compare["wrong_duration"]:
                        failures += 1
                        print("FAIL notes:", path, "missing", len(compare["missing"]), compare["missing"][:3],
                              "wrong duration", len(compare["wrong_duration"]), compare["wrong_duration"][:3])
                for what, n in result["not_carried"].items():
                    left_out[what] = left_out.get(what, 0) + n
                totals["divisions"] = max(totals["divisions"], result["counts"]["divisions"])
                if result["counts"]["divisions"] > 16383:
                    totals["large_divisions"] += 1
                for kinds in ("longer_kinds", "shorter_kinds"):
                    for kind, n in compare.get(kinds, {}).items() if compare else ():
                        tie_kinds[(kinds, kind)] = tie_kinds.get((kinds, kind), 0) + n
                for what, expected in result["expected"].items():
                    got = result["counts"][what]
                    if got != expected:
                        count_diff.setdefault(what, []).append((path, expected, got))
                if len(batch) >= 40:
                    bad = validate(options.xmllint, options.schema, batch)
                    totals["valid"] += len(batch) - len(bad)
                    for p, why in bad.items():
                        failures += 1
                        print("FAIL schema:", why)
                    for p in batch:
                        os.remove(p)
                    batch = []
            bad = validate(options.xmllint, options.schema, batch)
            totals["valid"] += len(batch) - len(bad)
            for p, why in bad.items():
                failures += 1
                print("FAIL schema:", why)
    for what, diffs in sorted(count_diff.items()):
        failures += len(diffs)
        for path, expected, got in diffs:
            print("FAIL count of %s: %s: **kern %d, MusicXML %d" % (what, path, expected, got))
    print("not written (what of the scores MusicXML does not receive from this writer):")
    for what, n in sorted(left_out.items(), key=lambda item: -item[1])[:40]:
        print("  %8d  %s" % (n, what))
    print("ties where the notation and the note table differ (the document follows the notation):")
    for (kinds, kind), n in sorted(tie_kinds.items()):
        side = "notation continues past the table's end" if kinds == "longer_kinds" else "table continues"
        print("  %8d  %s: %s" % (n, side, kind))
    print("largest divisions %(divisions)d; files with divisions above 16383: %(large_divisions)d" % totals)
    print("files %(files)d, valid %(valid)d; note table rows %(table)d, matched %(matched)d "
          "(ties the notation continues past the table's end: %(tie_longer)d, "
          "ties the table continues past the notation's end: %(tie_shorter)d); "
          "MusicXML notes not in the table: %(extra)d" % totals)
    return 1 if failures else 0


# ------------------------------------------------------- golden, fixtures

def each_score(options, suffix=".musicxml"):
    """Every NAME.krn of the folder written to a temporary NAME+suffix:
    yields (name, base, score, out, expand) for those written, and counts
    the failures (status, schema) in the list it is given last."""
    folder = options.paths[0]
    failures = []
    with tempfile.TemporaryDirectory() as workdir:
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".krn"):
                continue
            base = name[:-4]
            score = os.path.join(folder, name)
            expand = os.path.exists(os.path.join(folder, base + ".expand"))
            out = os.path.join(workdir, base + suffix)
            status, err = dump(options.tool, score, out, expand)
            if status != 0:
                failures.append("%s: status %d %s" % (name, status, err))
                continue
            yield name, base, score, out, expand, failures
            if options.xmllint and suffix == ".musicxml":
                for _, why in validate(options.xmllint, options.schema, [out]).items():
                    failures.append("%s: schema %s" % (name, why))
    if not options.xmllint:
        print("schema validation skipped: xmllint (Debian libxml2-utils) is not installed")
    for failure in failures:
        print("FAIL", failure)
    sys.exit(1 if failures else 0)


def run_golden(options):
    folder = options.paths[0]
    for name, base, _, out, _, failures in each_score(options):
        golden = os.path.join(folder, base + ".musicxml")
        with open(out, "rb") as f:
            made = f.read()
        if options.update:
            with open(golden, "wb") as f:
                f.write(made)
        with open(golden, "rb") as f:
            if f.read() != made:
                subprocess.run(["diff", golden, out])
                failures.append("%s differs from %s" % (name, golden))


def find_all(root, path):
    return root.findall(path) if path.startswith(".") else root.findall("." + path)


def check_expectation(line, root, score, expand, options):
    """Whether one line of a .expect file holds, and what was found."""
    words = line.split()
    what = words[0]
    if what == "count":
        got = len(find_all(root, words[1]))
        return got == int(words[2]), "found %d" % got
    if what == "text":
        found = find_all(root, words[1])
        value = " ".join(words[2:])
        return bool(found) and (found[0].text or "") == value, "found %r" % (found[0].text if found else None)
    if what == "attr":
        found = find_all(root, words[1])
        got = found[0].get(words[2]) if found else None
        return got == words[3], "found %r" % got
    if what == "notes":
        table = read_table(options.tool, score, expand)
        notes, _ = read_musicxml(root)
        report = compare_notes(table, merge_ties(notes), part_of_tracks(read_kern(score)))
        return (not report["missing"] and not report["wrong_duration"],
                "missing %s wrong %s" % (report["missing"][:3], report["wrong_duration"][:3]))
    if what == "counts":
        _, counts = read_musicxml(root)
        expected = kern_counts(read_kern(score))
        written = {what: counts[what] for what in expected}
        return written == expected, "MusicXML %s, **kern %s" % (written, expected)
    return False, "unknown expectation"


def run_fixtures(options):
    """Each NAME.krn with NAME.expect: lines of
         count XPATH N          N elements match
         text XPATH VALUE       the first match has this text
         attr XPATH NAME VALUE  the first match has this attribute value
         notes                  every note of the note table is in the document
         counts                 the marks of the **kern text are all written
    and NAME.expand to write the performance (-e).
    """
    folder = options.paths[0]
    for name, base, score, out, expand, failures in each_score(options):
        root = ET.parse(out).getroot()
        expect = os.path.join(folder, base + ".expect")
        lines = open(expect).read().splitlines() if os.path.exists(expect) else []
        for line in lines:
            if not line.strip() or line.startswith("#"):
                continue
            ok, detail = check_expectation(line, root, score, expand, options)
            if not ok:
                failures.append("%s: %s (%s)" % (name, line, detail))


def run_container(options):
    for name, base, score, mxl, _, failures in each_score(options, ".mxl"):
        plain = mxl[:-4] + ".musicxml"
        if dump(options.tool, score, plain)[0] != 0:
            failures.append(name + ": not written")
            continue
        with zipfile.ZipFile(mxl) as archive:
            problems = []
            if archive.testzip() is not None:
                problems.append("a bad entry")
            infos = archive.infolist()
            if not infos or infos[0].filename != "mimetype" or infos[0].compress_type != zipfile.ZIP_STORED:
                problems.append("mimetype is not the first, stored entry")
            elif archive.read("mimetype") != b"application/vnd.recordare.musicxml":
                problems.append("wrong mimetype")
            container = ET.fromstring(archive.read("META-INF/container.xml"))
            rootfile = container.find("rootfiles/rootfile")
            path = rootfile.get("full-path") if rootfile is not None else None
            if path is None:
                problems.append("container.xml names no score")
            else:
                if archive.getinfo(path).compress_type != zipfile.ZIP_DEFLATED:
                    problems.append("the score is not deflated")
                inner = mxl[:-4] + ".inner.musicxml"
                with open(inner, "wb") as f:
                    f.write(archive.read(path))
                with open(plain, "rb") as f:
                    if f.read() != archive.read(path):
                        problems.append("the score differs from the uncompressed document")
                if options.xmllint:
                    for _, why in validate(options.xmllint, options.schema, [inner]).items():
                        problems.append("schema: " + why)
        failures += ["%s: %s" % (name, p) for p in problems]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["golden", "fixtures", "container", "corpus"])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--xmllint", default="")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--update", action="store_true")
    parser.add_argument("paths", nargs="+")
    options = parser.parse_args()
    if options.xmllint and not os.path.exists(options.xmllint):
        options.xmllint = ""
    if options.xmllint and not os.path.exists(options.schema):
        print("schema validation skipped: no schema at", options.schema)
        options.xmllint = ""
    modes = {"golden": run_golden, "fixtures": run_fixtures, "container": run_container, "corpus": run_corpus}
    sys.exit(modes[options.mode](options))


if __name__ == "__main__":
    main()
