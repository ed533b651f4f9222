#!/bin/bash
# Builds the thread-checker build (ThreadSanitizer, without the address
# checker) and runs the test programs that start threads: System, core,
# database, search index, the map renderer (its engine worker thread), the
# style library (lazy builds from loading jobs), search (its jobs), the
# directory objects (lazy parts read from pool threads), cartography (map
# objects loaded from several threads), the map scene (its loading jobs),
# bookmarks (a saving process killed from the test), the shell (the city list
# read on the thread pool), the toolkit (paged lists filled on the thread
# pool), the platform layer (named events across processes and threads) and
# the engine's file layer (archives read from two threads). Location, network
# and the launcher start threads too but are not run here yet: the checker
# reports the toolkit's own hand-overs in them (queued calls, thread starts
# and joins), and the toolkit's frames carry no names to suppress them by.
# CTest gives every test scripts/tsan.supp. The build uses line tables only,
# which is all the checker's reports need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${KELO_TSAN_BUILD:-$root/build/tsan}
jobs=${KELO_JOBS:-2}
suites=(System core database searchindex maprender stylelib search directory/objects cartography mapscene bookmarks
  shell gui platform engine/foundation)
targets=(test_system test_core test_database test_searchindex test_maprender test_stylelib test_search
  test_directory_objects test_cartography test_mapscene test_bookmarks test_shell test_gui test_platform
  test_vxe_foundation)

elapsed() { # seconds since $1, as "Mm SSs"
  local s=$(($(date +%s) - $1))
  printf '%dm %02ds' $((s / 60)) $((s % 60))
}

start=$(date +%s)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELO_TSAN=ON -DKELO_SANITIZE=OFF -DKELO_BENCH=OFF \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
build_time=$(elapsed "$start")
start=$(date +%s)
status=0
for suite in "${suites[@]}"; do
  ctest --test-dir "$build/tests/$suite" --output-on-failure -j "$jobs" --timeout 900 || status=1
done
echo "build: $build_time, tests: $(elapsed "$start")"
exit $status
