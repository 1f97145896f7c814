#!/usr/bin/env bash
# The generated scores must be ones the tool lists without a word of
# complaint, or the benchmark would time error paths: several seeds, spine
# counts and a **dynam spine, each listed with status 0 and nothing on
# standard error.
#
#   check_genscore.sh GENSCORE KERNEVENTS
set -euo pipefail
genscore=$1
tool=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0
for variant in "1 1" "2 4" "3 7 --dynam" "4 2 --dynam" "5 12"; do
  set -- $variant
  seed=$1 spines=$2 extra=${3:-}
  "$genscore" --seed "$seed" --spines "$spines" --lines 20000 $extra -o "$dir/score.krn"
  status=0
  "$tool" "$dir/score.krn" >"$dir/out" 2>"$dir/err" || status=$?
  if [ $status != 0 ] || [ -s "$dir/err" ] || ! grep -q '^NoteOn' "$dir/out"; then
    echo "seed $seed, $spines spines $extra: status $status; $(head -c 300 "$dir/err") $(tail -2 "$dir/out")"
    failed=$((failed + 1))
  fi
done
# The same seed gives the same score.
"$genscore" --seed 9 --spines 3 --lines 3000 -o "$dir/a.krn"
"$genscore" --seed 9 --spines 3 --lines 3000 -o "$dir/b.krn"
cmp -s "$dir/a.krn" "$dir/b.krn" || { echo "seed 9 gave two different scores"; failed=$((failed + 1)); }
echo "$((6 - failed)) passed, $failed failed"
[ $failed = 0 ]
