#!/usr/bin/env bash
# Whole-process benchmark of kernevents against two baselines.
#
#   bench/run.sh [--quick] [--build DIR] [--work DIR] [--corpus DIR]
#
# Builds kernevents and the benchmark programs in Release mode (in DIR,
# default build-bench), generates scores of about 1, 16 and 128 MB (16 MB
# is the largest with --quick), and times on them and on the five largest
# corpus files:
#   kernevents FILE                 (its listing is counted, not stored)
#   (a) minreader FILE              reads and splits into lines and fields
#   (b) minwriter N M K             prints as many lines as the listing, in
#                                   its shapes and number formatting
#   kernevents -o F.csv|F.json FILE the note table, and
#   kernevents -o F.mid FILE        the MIDI file, and
#   kernevents -o F.musicxml FILE   the MusicXML document, each against the
#                                   listing written to a file (kernevents -o F.txt)
# It prints a Markdown table and the three targets with PASS or FAIL, and
# exits 1 when a target fails or kernevents ends with an error.
set -euo pipefail

args="$*"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build-bench
work=${TMPDIR:-/tmp}/tonaria-bench
corpus=$(cd "$root/.." && pwd)/shared/corpus
sizes="1 16 128"
while [ $# -gt 0 ]; do
  case $1 in
    --quick) sizes="1 16"; shift ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    *) echo "usage: bench/run.sh [--quick] [--build DIR] [--work DIR] [--corpus DIR]" >&2; exit 2 ;;
  esac
done

mkdir -p "$work"
echo "building in $build ..." >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTONARIA_BUILD_TESTS=OFF -DTONARIA_BUILD_BENCH=ON >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; exit 1; }
cmake --build "$build" --target kernevents genscore minreader minwriter liststats runstat \
  >"$work/build.log" 2>&1 || { tail -30 "$work/build.log" >&2; exit 1; }
tool=$build/kernevents
bin=$build/bench

files=()
for mb in $sizes; do
  f=$work/generated-${mb}mb.krn
  if [ ! -s "$f" ]; then
    echo "generating $f ..." >&2
    "$bin/genscore" --seed "$mb" --spines 4 --mb "$mb" -o "$f.part"
    mv "$f.part" "$f"
  fi
  files+=("$f")
done
if [ -d "$corpus" ]; then
  while IFS= read -r f; do files+=("$f"); done < <(
    find "$corpus" -name '*.krn' -type f -printf '%s\t%p\n' | sort -n | tail -5 | cut -f2)
else
  echo "no corpus at $corpus: corpus files skipped" >&2
fi

# Runs per file; small inputs are repeated more.
repeats() {
  local bytes=$1
  if [ "$bytes" -lt 4000000 ]; then echo 7; elif [ "$bytes" -lt 40000000 ]; then echo 5; else echo 2; fi
}

# once TAG COMMAND...: one run; its report line into $work/TAG.last, the
# listing counts into $work/TAG.last.counts, standard error into
# $work/TAG.last.err. keep TAG: makes the last run TAG's best (smallest wall
# time) so far, in $work/TAG.stat and $work/TAG.counts.
once() {
  local tag=$1; shift
  "$bin/runstat" "$work/$tag.last" "$@" 2>"$work/$tag.last.err" | "$bin/liststats" >"$work/$tag.last.counts" || true
}
keep() {
  local tag=$1
  if [ ! -s "$work/$tag.stat" ] ||
    awk -v a="$(cut -d' ' -f1 "$work/$tag.last")" -v b="$(cut -d' ' -f1 "$work/$tag.stat")" 'BEGIN{exit !(a<b)}'; then
    cp "$work/$tag.last" "$work/$tag.stat"
    cp "$work/$tag.last.counts" "$work/$tag.counts"
    cp "$work/$tag.last.err" "$work/$tag.stat.err"
  fi
}

rows=$work/rows.tsv
: >"$rows"
fail=0
for f in "${files[@]}"; do
  bytes=$(stat -c %s "$f")
  n=$(repeats "$bytes")
  name=$(basename "$f")
  echo "timing $name ($bytes bytes, $n runs) ..." >&2
  # The listing's counts, for the writer's arguments.
  once k "$tool" "$f"
  read -r lines empty on off measures other <"$work/k.last.counts"
  # The three programs take turns, so that the machine's load, which
  # changes from second to second on a shared machine, weighs alike on the
  # times that the ratios compare.
  rm -f "$work/k.stat" "$work/a.stat" "$work/b.stat" "$work/c.stat" "$work/j.stat" "$work/m.stat" "$work/l.stat" "$work/x.stat"
  for ((i = 0; i < n; i++)); do
    once k "$tool" "$f"; keep k
    once a "$bin/minreader" "$f"; keep a
    once b "$bin/minwriter" "$((on + off))" "$measures" "$other" 4; keep b
    # The other formats, and the listing they are held against, each
    # written to a file: a pipe's reader would time itself, and the note
    # table and JSON are several times longer than the listing.
    once l "$tool" -o "$work/bench.txt" "$f"; keep l
    once c "$tool" -o "$work/bench.csv" "$f"; keep c
    once j "$tool" -o "$work/bench.json" "$f"; keep j
    once m "$tool" -o "$work/bench.mid" "$f"; keep m
    once x "$tool" -o "$work/bench.musicxml" "$f"; keep x
  done
  rm -f "$work/bench.txt" "$work/bench.csv" "$work/bench.json" "$work/bench.mid" "$work/bench.musicxml"
  read -r cwall _ _ _ cstatus <"$work/c.stat"
  read -r jwall _ _ _ jstatus <"$work/j.stat"
  read -r mwall _ _ _ mstatus <"$work/m.stat"
  read -r lwall _ _ _ _ <"$work/l.stat"
  read -r xwall _ _ _ xstatus <"$work/x.stat"
  if [ "$cstatus" != 0 ] || [ "$jstatus" != 0 ] || [ "$mstatus" != 0 ] || [ "$xstatus" != 0 ]; then
    echo "kernevents --format csv, json, midi or musicxml ended with an error on $f" >&2
    fail=1
  fi
  read -r kwall _ _ kpeak kstatus <"$work/k.stat"
  read -r lines empty on off measures other <"$work/k.counts"
  if [ "$kstatus" != 0 ]; then
    echo "kernevents ended with status $kstatus on $f:" >&2
    head -5 "$work/k.stat.err" >&2
    fail=1
  fi
  read -r awall _ _ apeak _ <"$work/a.stat"
  read -r bwall _ _ bpeak _ <"$work/b.stat"
  kind=corpus
  case $name in generated-*) kind=generated ;; esac
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$kind" "$name" "$bytes" "$kwall" "$kpeak" \
    "$lines" "$((lines - empty))" "$kstatus" "$awall" "$bwall" "$((on + off))" "$cwall" "$jwall" "$mwall" "$lwall" \
    "$xwall" >>"$rows"
done

echo
echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); command: bench/run.sh $args"
echo
awk -F'\t' '
BEGIN {
  print "| file | MB | time s | input MB/s | output lines/s | events/s | peak MiB | peak B/B | (a) reader s | (b) writer s | time/(a) | time/(b) | to file s | csv s | json s | csv/file | json/file | midi s | midi/file | musicxml s | musicxml/file | status |"
  print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
}
{
  mb = $3 / 1048576; t = $4; peak = $5 / 1024
  name = $2; if (length(name) > 48) name = substr(name, 1, 45) "..."
  printf "| %s | %.2f | %.3f | %.1f | %.0f | %.0f | %.1f | %.1f | %.3f | %.3f | %.1f | %.2f | %.3f | %.3f | %.3f | %.2f | %.2f | %.3f | %.2f | %.3f | %.2f | %s |\n", \
    name, mb, t, mb / t, $6 / t, $7 / t, peak, $5 * 1024 / $3, $9, $10, t / $9, t / $10, $15, $12, $13, $12 / $15, $13 / $15, $14, $14 / $15, $16, $16 / $15, $8
}' "$rows"

# The three targets, over the generated scores.
echo
awk -F'\t' '
$1 == "generated" {
  n++; mb[n] = $3 / 1048576; t[n] = $4; peak[n] = $5 * 1024; bytes[n] = $3; b[n] = $10; st[n] = $8
  table[n] = ($12 > $13 ? $12 : $13) / $15
  midi[n] = $14; tofile[n] = $15; musicxml[n] = $16; gen[n] = $2
}
END {
  if (n < 2) { print "too few generated scores for the targets"; exit 1 }
  bad = 0
  tl = (t[n] / mb[n]) / (t[1] / mb[1]); ml = (peak[n] / mb[n]) / (peak[1] / mb[1])
  ok = tl <= 1.2 && ml <= 1.2
  printf "linear: time/MB at %.0f MB is %.2f x that at %.0f MB, peak/MB %.2f x (limit 1.2): %s\n", \
    mb[n], tl, mb[1], ml, ok ? "PASS" : "FAIL"
  bad += !ok
  worst = 0
  for (i = 1; i <= n; i++) if (t[i] / b[i] > worst) worst = t[i] / b[i]
  ok = worst <= 3
  printf "fast: kernevents time is at most %.2f x the minimal writer (limit 3): %s\n", worst, ok ? "PASS" : "FAIL"
  bad += !ok
  worst = 0
  for (i = 1; i <= n; i++) if (peak[i] / bytes[i] > worst) worst = peak[i] / bytes[i]
  ok = worst <= 30
  printf "lean: peak memory is at most %.1f bytes per input byte (limit 30): %s\n", worst, ok ? "PASS" : "FAIL"
  bad += !ok
  worst = 0
  for (i = 1; i <= n; i++) if (table[i] > worst) worst = table[i]
  ok = worst <= 1.5
  printf "table: --format csv and json take at most %.2f x the listing, each written to a file (limit 1.5): %s\n", worst, ok ? "PASS" : "FAIL"
  bad += !ok
  worst = 0
  for (i = 1; i <= n; i++) if (midi[i] / tofile[i] > worst) worst = midi[i] / tofile[i]
  ok = worst <= 1.5
  printf "midi: --format midi takes at most %.2f x the listing, each written to a file (limit 1.5): %s\n", worst, ok ? "PASS" : "FAIL"
  bad += !ok
  ml = (midi[n] / bytes[n]) / (midi[1] / bytes[1])
  ok = ml <= 1.2
  printf "midi linear: time/byte at %.0f MB is %.2f x that at %.0f MB (limit 1.2): %s\n", mb[n], ml, mb[1], ok ? "PASS" : "FAIL"
  bad += !ok
  worst = 0
  for (i = 1; i <= n; i++) if (gen[i] == "generated-16mb.krn" && musicxml[i] / tofile[i] > worst) worst = musicxml[i] / tofile[i]
  ok = worst > 0 && worst <= 3
  printf "musicxml: --format musicxml of the 16 MB score takes %.2f x the listing, each written to a file (limit 3): %s\n", worst, ok ? "PASS" : "FAIL"
  bad += !ok
  for (i = 1; i <= n; i++) if (st[i] != 0) bad++
  exit bad ? 1 : 0
}' "$rows" || fail=1
exit $fail
