#!/usr/bin/env bash
# Configures and builds one build folder. Usage: build.sh release|test|relwithdebinfo|fuzz
# (test: the tests with the sanitizers in a debug build; relwithdebinfo: the tests in an optimised build
# without sanitizers, whose timing is the released program's; fuzz: the fuzz targets alone, built with
# clang and with coverage of the libraries they test.)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind="${1:-release}"
target=()
jobs="${QUV_JOBS:-$(nproc)}"
case "$kind" in
  release) dir="$here/build/release"; flags=(-DCMAKE_BUILD_TYPE=Release -DQUV_SANITIZE=OFF -DQUV_TESTS=OFF -DQUV_BENCH=ON) ;;
  test)    dir="$here/build/test";    flags=(-DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON -DQUV_TESTS=ON -DQUV_BENCH=ON) ;;
  relwithdebinfo)
           dir="$here/build/relwithdebinfo"; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUV_SANITIZE=OFF -DQUV_TESTS=ON -DQUV_BENCH=OFF) ;;
  fuzz)    dir="$here/build/fuzz";    flags=(-DCMAKE_BUILD_TYPE=Debug -DQUV_SANITIZE=ON -DQUV_TESTS=ON -DQUV_BENCH=OFF -DQUV_FUZZ=ON
                                              -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
           target=(--target quv_fuzz_targets) ;;
  *) echo "usage: $0 release|test|relwithdebinfo|fuzz" >&2; exit 2 ;;
esac
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1
cmake -S "$here" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
# moc does not notice a header that a rebase or merge brings in, and the library then links without
# its meta-objects: when the set of headers changed, make every moc step run again.
headers="$(find "$here" -path "$here/build" -prune -o -name '*.h' -print | LC_ALL=C sort | md5sum)"
if [[ "$(cat "$dir/.quv_headers" 2>/dev/null)" != "$headers" ]]; then
  find "$dir" -path '*_autogen/timestamp' -delete
  printf '%s\n' "$headers" > "$dir/.quv_headers"
fi
cmake --build "$dir" -j "$jobs" "${target[@]}"
