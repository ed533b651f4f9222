#!/bin/bash
# Builds the thread-checker build (ThreadSanitizer, without the address
# checker) and runs every test program that starts threads: System, core,
# database, search index, the map renderer (its engine worker thread), the
# style library (lazy builds from loading jobs), search (its jobs), the
# directory objects (lazy parts read from pool threads) and screens (their
# lists filled on the thread pool), cartography (map objects loaded from
# several threads), the map scene (its loading jobs), bookmarks (a saving
# process killed from the test),
# the shell (the city list read on the thread pool), the toolkit (paged lists
# filled on the thread pool), the platform layer (named events across
# processes and threads), the engine's file layer (archives read from two
# threads), location (the GPS reader thread, the device monitor thread and
# the radio polls on the thread pool), network (the toolkit's network
# threads, the test server's thread, parsing on the thread pool) and the
# launcher (the splash thread, and the whole program started on the demo
# city). The other test programs start no thread.
#
# The toolkit is not built with the checker; scripts/tsan.supp says how its
# own calls are left out. Where our code hands data to another thread through
# the toolkit's queues, System/HandOver.h tells the checker so.
#
# Every report fails the run, also one from a program a test starts (the
# launcher's tests run the whole program): the checker writes its reports
# into <build>/tsan-reports, and they are shown at the end. CTest gives every
# test scripts/tsan.supp. The build uses line tables only, which is all the
# checker's reports need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${KELO_TSAN_BUILD:-$root/build/tsan}
jobs=${KELO_JOBS:-2}
suites=(System core database searchindex maprender stylelib search directory/objects directory/screens cartography
  mapscene bookmarks shell gui platform engine/foundation location network launcher)
targets=(test_system test_core test_database test_searchindex test_maprender test_stylelib test_search
  test_directory_objects test_directory_screens test_cartography test_mapscene test_bookmarks test_shell test_gui
  test_platform test_vxe_foundation test_location test_network test_launcher)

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
reports=$build/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="log_path=$reports/report${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
status=0
for suite in "${suites[@]}"; do
  ctest --test-dir "$build/tests/$suite" --output-on-failure -j "$jobs" --timeout 900 || status=1
done
found=("$reports"/report.*)
if [ -e "${found[0]}" ]; then
  cat "${found[@]}"
  echo "the thread checker reported $(cat "${found[@]}" | grep -c '^WARNING: ThreadSanitizer') times in" \
    "${#found[@]} processes; the reports are in $reports"
  status=1
fi
echo "build: $build_time, tests: $(elapsed "$start")"
exit $status
