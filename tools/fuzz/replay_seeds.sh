#!/bin/bash
# Replays the seeds of one fuzz target through its replay program (a fuzz
# target built with tools/fuzz/replay_main.cpp instead of libFuzzer): the
# seed writer writes its seeds into a fresh folder, the seed files join
# them, and the program runs its entry point once on each. Run by CTest for
# every target of tools/fuzz/CMakeLists.txt.
#
#   replay_seeds.sh <work folder> <replay program> <leak check 1|0> <seed writer|-> <seed file,...|->
#
# The status is the replay program's: a crash or a sanitizer report fails.
set -euo pipefail
work=$1 program=$2 leaks=$3 writer=$4 seeds=$5
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$work"
mkdir -p "$work/seeds"
export QT_LOGGING_RULES="*.warning=false"
# The seed writers run as in run_fuzzers.sh, with the tests' leak suppressions.
if [ "$writer" != - ]; then
  LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
    "$writer" "$work/seeds"
fi
if [ "$seeds" != - ]; then
  IFS=, read -ra files <<< "$seeds"
  cp "${files[@]}" "$work/seeds/"
fi
# A target fuzzed without the leak check is replayed without it too.
if [ "$leaks" = 0 ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fi
cd "$work"
exec "$program" "$work/seeds"
