#!/usr/bin/env bash
# Fuzz campaigns with the libFuzzer harnesses of tests/fuzz.
#
#   bash scripts/fuzz.sh NAME SECONDS   fuzz one harness for SECONDS seconds
#   bash scripts/fuzz.sh list           the harness names
#   bash scripts/fuzz.sh seeds          make the seed corpora anew
#
# NAME is replies, raster, settings, bmp or vprinter. The harnesses build in
# build-fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/install-deps.sh installs clang and the libFuzzer runtime). A
# campaign starts from tests/fuzz/corpus/NAME and tests/fuzz/regressions/NAME
# and keeps the inputs it finds in build-fuzz/campaign/NAME, never in the
# source tree. A failing input is written to build-fuzz/findings/NAME/:
# mend the fault, then copy the input into tests/fuzz/regressions/NAME/ so
# that the test command runs it from then on.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

names=(replies raster settings bmp vprinter)
declare -A max_len=([replies]=16384 [raster]=65536 [settings]=65536 [bmp]=8192 [vprinter]=65536)
# Seconds one input may take. A compressed raster page header with a huge
# line size makes libcups itself calloc gigabytes before the filter sees the
# header; under AddressSanitizer that alone takes tens of seconds.
declare -A unit_timeout=([replies]=30 [raster]=120 [settings]=30 [bmp]=30 [vprinter]=30)

usage() {
  echo "usage: $0 NAME SECONDS | list | seeds   (NAME: ${names[*]})" >&2
  exit 2
}

build() {
  if [ ! -f build-fuzz/CMakeCache.txt ]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVL_FUZZ=ON \
      -DVL_BUILD_TESTS=OFF -DVL_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)" --target "$@" >/dev/null
}

[ $# -ge 1 ] || usage
case "$1" in
  list)
    printf '%s\n' "${names[@]}"
    ;;
  seeds)
    # The PPDs are compiled by the normal build.
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build --target vl_ppds >/dev/null
    build vl_fuzz_seeds
    for name in "${names[@]}"; do
      rm -rf "tests/fuzz/corpus/$name"
      mkdir -p "tests/fuzz/corpus/$name"
    done
    build-fuzz/tests/fuzz/vl_fuzz_seeds tests/fuzz/corpus build/ppd
    ;;
  *)
    name=$1
    [ $# -eq 2 ] || usage
    seconds=$2
    [[ " ${names[*]} " == *" $name "* ]] || usage
    [[ "$seconds" =~ ^[0-9]+$ ]] || usage
    build "fuzz_$name"
    mkdir -p "build-fuzz/campaign/$name" "build-fuzz/findings/$name" "tests/fuzz/regressions/$name"
    # Leaks inside libcups itself are suppressed (tests/fuzz/lsan.supp).
    LSAN_OPTIONS="suppressions=$top/tests/fuzz/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    build-fuzz/tests/fuzz/fuzz_"$name" -max_total_time="$seconds" -timeout="${unit_timeout[$name]}" -rss_limit_mb=4096 \
      -max_len="${max_len[$name]}" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/findings/$name/" \
      "build-fuzz/campaign/$name" "tests/fuzz/corpus/$name" "tests/fuzz/regressions/$name"
    ;;
esac
