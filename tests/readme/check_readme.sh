#!/usr/bin/env bash
# usage: check_readme.sh SOURCE_DIR CORPUS_DIR
#
# Every ```sh and ```python block of SOURCE_DIR/README.md, in the README's
# order, run as a new user would: in a copy of the source tree as a fresh
# clone has it (the files git tracks or would track, none of the build),
# from its top folder, with HOME an empty folder, so that
# `make install PREFIX=$HOME/.local` and the PATH it sets are the test's own.
# One shell runs them all, so that what a recipe sets holds for the next;
# each starts again at the top of the copy. Python blocks run with
# PYTHONPATH=build/python /usr/bin/python3, as the README says. `make test`
# is left out: it is what runs this test. The copy finds the corpus at
# ../shared/corpus, as a checkout next to it does; without a corpus the
# recipes that read it are left out, saying so.
set -euo pipefail
source=$1 corpus=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "README recipes: $*" >&2; exit 1; }

copy=$work/tonaria
mkdir -p "$copy" "$work/home" "$work/recipes"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source" && git ls-files -z --cached --others --exclude-standard |
     tar --null --ignore-failed-read -T - -cf -) | tar -C "$copy" -xf -
else
  (cd "$source" && tar --exclude='./build*' -cf - .) | tar -C "$copy" -xf -
fi
have_corpus=0
if [ -d "$corpus" ]; then
  mkdir -p "$work/shared"
  ln -s "$corpus" "$work/shared/corpus"
  have_corpus=1
fi

# One file per block: NN.sh or NN.py, its first line the README line it
# starts on.
awk -v dir="$work/recipes" '
  /^```(sh|python)$/ { n++; kind = substr($0, 4); file = sprintf("%s/%02d.%s", dir, n, kind == "sh" ? "sh" : "py")
                       print "# README.md line " NR + 1 > file; next }
  /^```/ { file = ""; next }
  file != "" { print > file }
' "$source/README.md"
ls "$work/recipes" | grep -q . || fail "README.md has no sh or python block"

script=$work/recipes.sh
{
  echo 'set -euo pipefail'
  for recipe in "$work/recipes"/*; do
    where=$(head -1 "$recipe" | sed "s/^# //")
    if [ "$have_corpus" = 0 ] && grep -q 'shared/corpus' "$recipe"; then
      echo "echo 'skipped ($where): no corpus at $corpus' >&2"
      continue
    fi
    if grep -q '^import dask' "$recipe" && ! /usr/bin/python3 -c 'import dask.bag' 2>/dev/null; then
      echo "echo 'skipped ($where): no dask for /usr/bin/python3 (Debian: python3-dask)' >&2"
      continue
    fi
    echo "echo '== $where' >&2"
    echo "cd \"\$README_TOP\""
    case $recipe in
      *.sh) tail -n +2 "$recipe" | grep -v '^make test\b' ;;
      *.py) echo "PYTHONPATH=build/python /usr/bin/python3 - <<'README_PYTHON'"
            tail -n +2 "$recipe"
            echo "README_PYTHON" ;;
    esac
  done
} >"$script"

status=0
# Six cores at the most (nproc counts OMP_NUM_THREADS), for the recipes'
# builds and their corpus run, since the rest of the suite runs meanwhile.
(cd "$copy" && env HOME="$work/home" README_TOP="$copy" OMP_NUM_THREADS=6 JOBS=6 bash "$script") \
  >"$work/out" 2>"$work/err" ||
  status=$?
if [ "$status" != 0 ]; then
  tail -40 "$work/out"
  echo ----
  tail -40 "$work/err"
  fail "status $status in the recipe after the last '== README.md line' above"
fi

# What the recipes leave behind is what they say they make.
test -x "$work/home/.local/bin/kernevents" || fail "make install put no kernevents in \$HOME/.local/bin"
test -f "$work/home/.local/share/man/man1/kernevents.1" || fail "make install put no man page"
[ "$(head -c 4 "$copy/minuet.mid")" = MThd ] || fail "minuet.mid is no MIDI file"
head -1 "$copy/minuet.csv" | grep -q '^onset_s,offset_s,' || fail "minuet.csv is no note table"
# The listing the README shows is how make demo's begins.
awk '/begins \(tabs shown as/ {seek = 1} seek && /^```$/ {if (on) exit; on = 1; next} on' "$source/README.md" \
  >"$work/listing"
[ -s "$work/listing" ] || fail "README.md shows no listing"
python3=$(command -v /usr/bin/python3 python3 | head -1)
"$python3" -c 'import sys; sys.exit(open(sys.argv[1]).read() not in open(sys.argv[2]).read())' \
  "$work/listing" "$work/out" || fail "make demo lists otherwise than the README shows: $(head -3 "$work/listing")"
if [ "$have_corpus" = 1 ]; then
  krn=$(cd "$corpus" && find . -name '*.krn' | wc -l)
  csv=$(cd "$copy/corpus-csv" && find . -name '*.csv' | wc -l)
  [ "$krn" = "$csv" ] || fail "the corpus recipe wrote $csv tables for $krn scores"
fi
grep '^== \|^skipped' "$work/err"
echo "README recipes: ok"
