#!/bin/bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test, then prints how long the build and the tests took.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${KELO_TEST_BUILD:-$root/build/test}
jobs=${KELO_JOBS:-$(nproc)}

elapsed() { # seconds since $1, as "Mm SSs"
  local s=$(($(date +%s) - $1))
  printf '%dm %02ds' $((s / 60)) $((s % 60))
}

start=$(date +%s)
# Benchmarks are measured in their own optimised build, not here. Line
# tables (-g1) are all the sanitizers need for their reports; the objects
# are a third smaller than with full debug information and link faster.
# Clang builds this sanitized debug build in about half the processor time
# GCC takes (the test programs' batches most of all), which keeps the whole
# command inside 15 minutes on two cores; KELO_TEST_CXX chooses another.
cxx=${KELO_TEST_CXX:-clang++}
cc=${KELO_TEST_CC:-clang}
# A build folder made by another compiler is made again from nothing.
cached=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ -n "$cached" ] && [ "$(basename "$cached")" != "$(basename "$cxx")" ]; then
  rm -rf "$build"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELO_SANITIZE=ON -DKELO_BENCH=OFF \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build "$build" -j "$jobs"
build_time=$(elapsed "$start")

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
start=$(date +%s)
status=0
# Each test executable runs its cases in one process; a failing one prints
# its whole output, whose end lists the failed cases.
ctest --output-on-failure --test-output-size-failed 4000000 --test-output-truncation tail \
  -j "$jobs" --timeout 1200 || status=$?
echo "build: $build_time, tests: $(elapsed "$start")"
exit "$status"
