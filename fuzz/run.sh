#!/usr/bin/env bash
# Builds the fuzzer with clang and runs it for a bounded time.
#
#   fuzz/run.sh [SECONDS]     (default 90)
#
# An input's first byte is its options byte (fuzz/ListingEntry.h: -e,
# --dynamics and the format); the rest is the score.
# Seeds: the small files of the real-world corpus (copied at run time into
# fuzz/corpus-work/, never committed) and the committed regression inputs,
# their first character read as the options byte.
# Exits 0 when the time ran out without a finding, 1 on a finding (the
# reproducer is copied into fuzz/corpus-work/findings/ and shown; add it,
# without its first byte, to tests/regression/inputs/ once the fault is
# fixed: the replay runs every input with every option). Without clang or its
# libFuzzer runtime it says so and exits 0, so that CI can call it anywhere.
set -euo pipefail

seconds=${1:-90}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
work=$here/corpus-work
corpus=$(cd "$root/.." && pwd)/shared/corpus

if ! command -v clang++ >/dev/null; then
  echo "fuzz/run.sh: clang++ not found; fuzzing skipped" >&2
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
  echo "fuzz/run.sh: clang has no libFuzzer runtime; fuzzing skipped" >&2
  exit 0
fi

echo "== building the fuzzer in $build" >&2
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTONARIA_SANITIZE=ON -DTONARIA_BUILD_FUZZ=ON -DTONARIA_BUILD_TESTS=OFF -DTONARIA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_listing >/dev/null

mkdir -p "$work/seeds" "$work/queue" "$work/findings"
if [ -d "$corpus" ] && [ -z "$(ls -A "$work/seeds")" ]; then
  # Small scores only: the fuzzer mutates inputs of at most 16 KB.
  find "$corpus" -name '*.krn' -type f -size -16k -print0 |
    xargs -0 -I{} sh -c 'cp "$1" "$2/$(printf %s "$1" | md5sum | cut -c1-16).krn"' _ {} "$work/seeds"
fi
seeds=("$work/seeds")
[ -d "$root/tests/regression/inputs" ] && seeds+=("$root/tests/regression/inputs")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work"/slow-unit-*
echo "== fuzzing for $seconds s" >&2
status=0
"$build/fuzz/fuzz_listing" "$work/queue" "${seeds[@]}" \
  -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" -print_final_stats=1 >"$work/fuzz.log" 2>&1 || status=$?
tail -15 "$work/fuzz.log" >&2
found=0
for f in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
  [ -e "$f" ] || continue
  found=1
  cp "$f" "$work/findings/"
  echo "finding: $work/findings/$(basename "$f") ($(stat -c %s "$f") bytes):" >&2
  head -c 2000 "$f" | od -c | head -40 >&2
done
if [ $found = 1 ] || [ $status != 0 ]; then
  grep -m5 -E 'ERROR|SUMMARY|runtime error' "$work/fuzz.log" >&2 || true
  exit 1
fi
echo "fuzz/run.sh: no finding in $seconds s" >&2
