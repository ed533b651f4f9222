#!/bin/bash
# Builds the dictionary fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for the given number of seconds
# (default 600) on a corpus seeded with dictionaries from mkdict.
#   tests/searchindex/fuzz/run_fuzzer.sh [seconds] [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-600}
out=${2:-$root/build/fuzz}
mkdir -p "$out/corpus"
mkdict=$(ls "$root"/build/*/bin/mkdict 2>/dev/null | head -1 || true)
if [ -n "$mkdict" ]; then
  words=$'ленина 1 1\nлесная 1 2 3\nлес 1 4\n12 1 5\n12a 1 6\nпушкина 1 7 8\nabcdefgh 1 9'
  for p in 8 16 32; do
    echo "$words" | "$mkdict" "$out/corpus/seed$p.nvdic" --packing $p --alphabet --uppercase --translit Л=L --translit Е=E
    echo "$words" | "$mkdict" "$out/corpus/plain$p.nvdic" --packing $p --alphabet
  done
fi
clang++ -std=c++17 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" $(pkg-config --cflags Qt5Core) \
  "$here/fuzz_dictionary.cpp" "$root"/src/searchindex/*.cpp "$root/src/unicore/exception.cpp" \
  $(pkg-config --libs Qt5Core) -o "$out/fuzz_dictionary"
ASAN_OPTIONS=detect_leaks=0 "$out/fuzz_dictionary" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 \
  -print_final_stats=1 "$out/corpus"
