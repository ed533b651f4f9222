#!/bin/sh
# Builds the libFuzzer targets of the engine foundation with clang and runs
# each for the given number of seconds (default 600), seeded with the test
# files. Usage: run_fuzzers.sh [seconds] [xml|zip|all]
set -e
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../../.." && pwd)"
out="${FUZZ_OUT:-$root/build/fuzz-foundation}"
seconds="${1:-600}"
which="${2:-all}"
mkdir -p "$out"
qt_flags="$(pkg-config --cflags --libs Qt5Core)"
srcs="$root/src/engine/foundation/*.cpp $root/src/unicore/text_conv.cpp $root/src/unicore/exception.cpp $root/src/unicore/file_view.cpp"
build() {
    clang++ -std=c++17 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -ffp-contract=off -I"$root/src" "$here/$1.cpp" $srcs $qt_flags -o "$out/$1"
}
run() {
    corpus="$out/corpus-$1"
    mkdir -p "$corpus"
    cp "$here"/../data/$2 "$corpus"/ 2>/dev/null || true
    "$out/$1" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "$corpus" \
        > "$out/$1.log" 2>&1
    tail -n 12 "$out/$1.log"
}
if [ "$which" = all ] || [ "$which" = xml ]; then build fuzz_xml_reader; run fuzz_xml_reader '*.xml'; fi
if [ "$which" = all ] || [ "$which" = zip ]; then build fuzz_zip_reader; run fuzz_zip_reader '*z*'; fi
