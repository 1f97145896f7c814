#!/bin/sh
# Runs one golden case: the tool, in the case folder (so that file names in
# messages are as written), with the lines of NAME.args as its first
# arguments followed by NAME.krn when that exists; standard input is empty,
# or what the first line of NAME.stdin names: "closed" (no descriptor 0 at
# all), or a path from the case folder (a directory is a read error).
# Standard output, standard error and the exit status must equal NAME.out,
# NAME.err and NAME.status (absent: empty, empty, 0).
#
# usage: run-case.sh KERNEVENTS CASE-DIR NAME
tool=$1
dir=$2
name=$3
cd "$dir" || exit 2

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

set --
if [ -f "$name.args" ]; then
    while IFS= read -r argument || [ -n "$argument" ]; do
        set -- "$@" "$argument"
    done < "$name.args"
fi
if [ -f "$name.krn" ]; then
    set -- "$@" "$name.krn"
fi

input=/dev/null
if [ -f "$name.stdin" ]; then
    IFS= read -r input < "$name.stdin"
fi
if [ "$input" = closed ]; then
    "$tool" "$@" > "$work/out" 2> "$work/err" <&-
else
    "$tool" "$@" > "$work/out" 2> "$work/err" < "$input"
fi
echo $? > "$work/status"

expect() {
    if [ -f "$1" ]; then cat "$1"; else printf '%s' "$2"; fi
}
expect "$name.out" "" > "$work/expected.out"
expect "$name.err" "" > "$work/expected.err"
expect "$name.status" "0
" > "$work/expected.status"

failed=0
for stream in out err status; do
    if ! cmp -s "$work/expected.$stream" "$work/$stream"; then
        echo "$name: $stream differs (expected, then actual, through cat -A):"
        cat -A "$work/expected.$stream"
        echo "----"
        cat -A "$work/$stream"
        echo "===="
        failed=1
    fi
done
exit $failed
