#!/usr/bin/env bash
# usage: check_install.sh BUILD_DIR CONSUMER_SOURCE CXX CMAKE
set -euo pipefail
build=$1 consumer=$2 cxx=$3 cmake=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/kernevents"
test -f "$prefix/share/man/man1/kernevents.1"
test -f "$prefix/include/tonaria/tonaria.h"

# Through the exported CMake package.
"$cmake" -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
"$cmake" --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer" > "$work/cmake.out"

# Through pkg-config.
pcdir=$(dirname "$(find "$prefix" -name tonaria.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs tonaria)
# shellcheck disable=SC2086
"$cxx" -std=c++20 "$consumer/main.cpp" -o "$work/pc-consumer" $flags
"$work/pc-consumer" > "$work/pc.out"

cmp "$work/cmake.out" "$work/pc.out"
grep -q '^consumer ok' "$work/cmake.out"
echo "install and consume: ok"
