#!/usr/bin/env bash
# usage: check_install.sh BUILD_DIR SOURCE_DIR CMAKE OTHER_SHARED CXX [CXX...]
#
# Installs BUILD_DIR, and a fresh build of SOURCE_DIR with
# BUILD_SHARED_LIBS=OTHER_SHARED, into prefixes of their own, so that both the
# static and the shared library are covered. Against each prefix: the include
# folder holds tonaria/ only, every installed header compiles on its own, the
# umbrella header lists every public one, the versions agree, a shared
# library carries its major version in its SONAME; then, with every compiler
# given, the consumer and the README's examples are built through
# find_package and through pkg-config, setting no C++ standard, and run; the
# MIDI file of the performance example must be the tool's
# (kernevents -e --dynamics) byte for byte.
set -euo pipefail
build=$1 source=$2 cmake=$3 other_shared=$4
shift 4
compilers=("$@")
consumer=$source/tests/install/consumer
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)
fail() { echo "install and consume: $*" >&2; exit 1; }

# The README's C++ programs, in order: "Using the library", then "The
# performance from C++".
readme_block() {
  awk -v want="$1" '/^```cpp$/ {n++; on = n == want; next} /^```$/ {on = 0} on' "$source/README.md"
}
readme_block 1 >"$work/readme_example.cpp"
readme_block 2 >"$work/readme_performance.cpp"
[ -s "$work/readme_example.cpp" ] || fail "README.md has no C++ example"
[ -s "$work/readme_performance.cpp" ] || fail "README.md has no performance example"
"$cmake" --install "$build" --prefix "$work/this" >/dev/null
test -x "$work/this/bin/kernevents" || fail "no kernevents installed"
test -f "$work/this/share/man/man1/kernevents.1" || fail "no man page installed"
"$cmake" -S "$source" -B "$work/other-build" -DBUILD_SHARED_LIBS="$other_shared" \
  -DTONARIA_BUILD_TESTS=OFF -DTONARIA_BUILD_BENCH=OFF -DCMAKE_CXX_COMPILER="${compilers[0]}" >/dev/null
"$cmake" --build "$work/other-build" -j "$jobs" >/dev/null
"$cmake" --install "$work/other-build" --prefix "$work/other" >/dev/null

run=0
for prefix in "$work/this" "$work/other"; do
  pc=$(find "$prefix" -name tonaria.pc)
  [ -n "$pc" ] || fail "no tonaria.pc in $prefix"
  export PKG_CONFIG_PATH=${pc%/*}
  libdir=$(pkg-config --variable=libdir tonaria)
  include=$prefix/include

  # Headers: only tonaria/ on the path; each compiles alone; the umbrella
  # lists all but the detail machinery.
  [ "$(ls "$include")" = tonaria ] || fail "$include holds more than tonaria/: $(ls "$include")"
  (cd "$include" && find tonaria -name '*.h' | sort) >"$work/headers"
  while read -r header; do
    echo "#include <$header>" | "${compilers[0]}" $(pkg-config --cflags tonaria) -fsyntax-only -x c++ - ||
      fail "$header does not compile on its own"
    case $header in tonaria/tonaria.h | tonaria/version.h) continue ;; esac
    if ! grep -q "\"$header\"" "$include/tonaria/tonaria.h" &&
       ! grep -q "namespace tonaria::detail\|namespace detail" "$include/$header"; then
      fail "$header is installed but neither in tonaria.h nor detail"
    fi
  done <"$work/headers"

  # One version: version.h, the .pc, the package version file, the tool, the man page.
  version=$(sed -n 's/^#define TONARIA_VERSION_STRING "\(.*\)"$/\1/p' "$include/tonaria/version.h")
  major=$(sed -n 's/^#define TONARIA_VERSION_MAJOR \(.*\)$/\1/p' "$include/tonaria/version.h")
  [ "$(pkg-config --modversion tonaria)" = "$version" ] || fail "pkg-config version differs from $version"
  grep -q "PACKAGE_VERSION \"$version\"" "$libdir/cmake/tonaria/tonariaConfigVersion.cmake" ||
    fail "CMake package version differs from $version"
  "$prefix/bin/kernevents" --version | grep -qx "tonaria library version $version, 4 Dec 2000" ||
    fail "kernevents --version does not print $version"
  grep -q "^\.TH KERNEVENTS 1 \"[^\"]*\" \"tonaria $version\"" "$prefix/share/man/man1/kernevents.1" ||
    fail "the man page's header does not name tonaria $version: $(head -1 "$prefix/share/man/man1/kernevents.1")"

  if [ -e "$libdir/libtonaria.so" ]; then
    readelf -d "$libdir/libtonaria.so" | grep -q "SONAME.*\[libtonaria\.so\.$major\]" ||
      fail "libtonaria.so has no SONAME libtonaria.so.$major"
  else
    [ -e "$libdir/libtonaria.a" ] || fail "no library in $libdir"
  fi

  for cxx in "${compilers[@]}"; do
    run=$((run + 1))
    dir=$work/run$run
    "$cmake" -S "$consumer" -B "$dir/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_COMPILER="$cxx" -DREADME_EXAMPLE="$work/readme_example.cpp" \
      -DREADME_PERFORMANCE="$work/readme_performance.cpp" >/dev/null ||
      fail "cannot configure the consumer with $cxx against $prefix"
    "$cmake" --build "$dir/cmake" >/dev/null || fail "cannot build the consumer with $cxx against $prefix"
    mkdir -p "$dir/pc"
    # shellcheck disable=SC2046
    "$cxx" "$consumer/main.cpp" -o "$dir/pc/consumer" $(pkg-config --cflags --libs tonaria) ||
      fail "pkg-config consumer with $cxx against $prefix"
    # shellcheck disable=SC2046
    "$cxx" "$work/readme_example.cpp" -o "$dir/pc/readme_example" $(pkg-config --cflags --libs tonaria) ||
      fail "pkg-config README example with $cxx against $prefix"
    # shellcheck disable=SC2046
    "$cxx" "$work/readme_performance.cpp" -o "$dir/pc/readme_performance" $(pkg-config --cflags --libs tonaria) ||
      fail "pkg-config README performance example with $cxx against $prefix"
    for way in cmake pc; do
      (cd "$dir" && LD_LIBRARY_PATH=$libdir "$dir/$way/consumer") >"$dir/$way.consumer"
      LD_LIBRARY_PATH=$libdir "$dir/$way/readme_example" "$source/examples/minuet.krn" >"$dir/$way.example"
      status=0
      LD_LIBRARY_PATH=$libdir "$dir/$way/readme_example" "$work/missing.krn" >/dev/null 2>"$dir/$way.missing" ||
        status=$?
      [ "$status" = 1 ] || fail "README example on a missing file: status $status, not 1"
      grep -q "cannot open file: $work/missing.krn" "$dir/$way.missing" ||
        fail "README example on a missing file: $(cat "$dir/$way.missing")"
      grep -q "^consumer ok .* version $version\$" "$dir/$way.consumer" ||
        fail "consumer ($way, $cxx, $prefix): $(cat "$dir/$way.consumer")"
      cmp -s "$dir/$way.consumer" "$work/run1/cmake.consumer" || fail "consumers differ"
      cmp -s "$dir/$way.example" "$work/run1/cmake.example" || fail "README examples differ"
      # A plain score, one with expansion lists, one with **dynam spines.
      for path in examples/minuet.krn tests/cli/expand-list.krn tests/cli/dynamics-piano.krn; do
        score=${path##*/}
        LD_LIBRARY_PATH=$libdir "$dir/$way/readme_performance" "$source/$path" "$dir/$way.$score.mid" \
          >"$dir/$way.$score.notes" || fail "README performance example ($way, $cxx) on $score"
        [ -s "$dir/$way.$score.notes" ] || fail "README performance example printed no notes for $score"
        LD_LIBRARY_PATH=$libdir "$prefix/bin/kernevents" -e --dynamics -o "$dir/tool.$score.mid" \
          "$source/$path" || fail "kernevents -e --dynamics on $score"
        cmp -s "$dir/$way.$score.mid" "$dir/tool.$score.mid" ||
          fail "README performance example ($way, $cxx, $prefix): $score's MIDI differs from kernevents -e --dynamics"
      done
    done
  done
done
grep -q '^key 7 (G major)' "$work/run1/cmake.example" || fail "README example: $(cat "$work/run1/cmake.example")"
echo "install and consume: ok ($run builds of each consumer, compilers: ${compilers[*]})"
