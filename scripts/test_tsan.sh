#!/bin/bash
# Builds the thread-checker build (ThreadSanitizer, without the address
# checker) and runs the suites of the threaded libraries: System, core,
# database and search index. CTest gives every test scripts/tsan.supp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${KELO_TSAN_BUILD:-$root/build/tsan}
jobs=${KELO_JOBS:-2}
suites=(System core database searchindex)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELO_TSAN=ON -DKELO_SANITIZE=OFF -DKELO_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target test_system test_core test_database test_searchindex
status=0
for suite in "${suites[@]}"; do
  ctest --test-dir "$build/tests/$suite" --output-on-failure -j "$jobs" --timeout 900 || status=1
done
exit $status
