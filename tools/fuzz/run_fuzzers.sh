#!/bin/bash
# Builds every libFuzzer target of tools/fuzz/CMakeLists.txt with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs each for the given
# number of seconds (default 60) on a corpus seeded from the fixture writers
# and test files. Before running, it checks that every fuzz entry point in the
# tree is one of the listed targets.
#
#   tools/fuzz/run_fuzzers.sh [seconds per target] [target...]
#
# The build goes to build/fuzz (FUZZ_BUILD), with FUZZ_JOBS build jobs
# (default 2). Each target works in <build>/runs/<target>: corpus, seeds, log
# and findings. The exit status is 1 when any target found something.
set -euo pipefail
seconds=${1:-60}
shift || true
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$root/build/fuzz}
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELO_SANITIZE=ON -DKELO_FUZZ=ON -DKELO_TESTS=OFF -DKELO_BENCH=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
fi
cmake --build "$build" -j "${FUZZ_JOBS:-2}" --target fuzzers
list=$build/fuzz_targets.txt

# The replay main (replay_main.cpp) calls the entry point and defines none.
unlisted=0
while IFS= read -r source; do
  [ "$source" != "$root/tools/fuzz/replay_main.cpp" ] || continue
  if ! cut -f8 "$list" | tr ',' '\n' | grep -qxF "$source"; then
    echo "not built as a fuzz target (add it to tools/fuzz/CMakeLists.txt): $source" >&2
    unlisted=1
  fi
done < <(grep -rl --include='*.cpp' 'LLVMFuzzerTestOneInput' "$root/src" "$root/tests" "$root/tools")
[ "$unlisted" = 0 ] || exit 1

export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_LOGGING_RULES="*.warning=false"
# The seed writers are fixture code and run as the tests do, with the leak
# suppressions of scripts/lsan.supp: a writer that draws text starts the
# offscreen platform, whose plugin does not give back its screen when the
# application object goes (a leak inside the toolkit's plugin).
writer_lsan="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$root/scripts/lsan.supp:print_suppressions=0"
failed=()
while IFS=$'\t' read -r name exe max_len leaks writer seeds dict sources; do
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qxF "$name"; then
    continue
  fi
  work=$build/runs/$name
  rm -rf "$work/seeds"
  mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
  [ "$writer" = - ] || LSAN_OPTIONS="$writer_lsan" "$writer" "$work/seeds"
  if [ "$seeds" != - ]; then
    IFS=, read -ra files <<< "$seeds"
    cp "${files[@]}" "$work/seeds/"
  fi
  echo "== $name: $seconds s, $(ls "$work/seeds" | wc -l) seeds"
  options=()
  [ "$dict" = - ] || options+=(-dict="$dict")
  # libFuzzer writes its job logs into the current folder.
  if (cd "$work" && "$exe" "$work/corpus" "$work/seeds" "${options[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -malloc_limit_mb=256 -detect_leaks="$leaks" -max_len="$max_len" -artifact_prefix="$work/findings/" \
        -print_final_stats=1 > "$work/log" 2>&1); then
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$work/log" || true
  else
    echo "$name: FINDING, see $work/log and $work/findings" >&2
    failed+=("$name")
  fi
done < "$list"
if [ ${#failed[@]} -gt 0 ]; then
  echo "findings in: ${failed[*]}" >&2
  exit 1
fi
echo "no findings"
