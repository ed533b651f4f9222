#!/bin/bash
# Builds the map project reader fuzzer with clang (build/h2-fuzz unless FUZZ_BUILD
# is set), writes seeds from the fixture writer and runs it for the given
# number of seconds (default 60). Findings go to <build>/fuzz-mapproject/findings.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$root/build/h2-fuzz}
jobs=${FUZZ_JOBS:-1}
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELO_SANITIZE=ON -DKELO_FUZZ=ON -DKELO_TESTS=OFF -DKELO_BENCH=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link ${FUZZ_CMAKE_ARGS:-} >/dev/null
fi
ninja -C "$build" fuzz_mapproject fuzz_mapproject_seeds
work=$build/fuzz-mapproject
mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
"$build/tools/fuzz/fuzz_mapproject_seeds" "$work/seeds"
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=0:detect_leaks=1}
cd "$work"
"$build/tools/fuzz/fuzz_mapproject" "$work/corpus" "$work/seeds" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 -max_len=65536 \
  -jobs="$jobs" -workers="$jobs" -artifact_prefix="$work/findings/" -print_final_stats=1
