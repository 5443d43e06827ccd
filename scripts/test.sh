#!/usr/bin/env bash
# The test command: installs what is missing, checks the sources' format,
# builds, and runs every test, first in the normal build, then the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then every
# saved input of the fuzz harnesses (seed corpora and inputs that once
# failed) once each, built with clang.
# Every build treats compiler warnings as errors (VL_WERROR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh

# Every source keeps the house format (.clang-format): the check names the
# files that differ and how to fix them.
bash scripts/format.sh --check
# No hand-written file over 600 lines, no function over 100.
bash scripts/sizes.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVL_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVL_SANITIZE=ON -DVL_BUILD_BENCH=OFF -DVL_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
# End-to-end runs through a real scheduler, and the packages, are covered by
# the normal build.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" -LE 'cups|package')

# The fuzz harnesses as a regression: every input of tests/fuzz/corpus and
# tests/fuzz/regressions runs once (scripts/fuzz.sh runs longer campaigns).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVL_FUZZ=ON \
  -DVL_BUILD_TESTS=OFF -DVL_BUILD_BENCH=OFF -DVL_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
(cd build-fuzz && ctest --output-on-failure -j "$jobs" -L fuzz)
