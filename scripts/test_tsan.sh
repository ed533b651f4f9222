#!/bin/bash
# Builds the thread-checker build (ThreadSanitizer, without the address
# checker) and runs every test program that starts threads: System, core,
# database, search index, the map renderer (its engine worker thread), the
# style library (lazy builds from loading jobs), search (its jobs), the
# directory objects (lazy parts read from pool threads), cartography (map
# objects loaded from several threads), the map scene (its loading jobs),
# location (GPS reader threads over pseudo-terminals, detection jobs), network
# (the HTTP client against loopback servers on their own threads), bookmarks
# (a saving process killed from the test), the shell (the city list read on
# the thread pool), the toolkit (paged lists filled on the thread pool), the
# platform layer (named events across processes and threads), the engine's
# file layer (archives read from two threads) and the launcher (its splash
# thread). CTest gives every test scripts/tsan.supp.
# The build uses line tables only, which is all the checker's reports need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${KELO_TSAN_BUILD:-$root/build/tsan}
jobs=${KELO_JOBS:-2}
suites=(System core database searchindex maprender stylelib search directory/objects cartography mapscene location
  network bookmarks shell gui platform engine/foundation launcher)
targets=(test_system test_core test_database test_searchindex test_maprender test_stylelib test_search
  test_directory_objects test_cartography test_mapscene test_location test_network test_bookmarks test_shell test_gui
  test_platform test_vxe_foundation test_launcher)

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
