#!/bin/bash
# Builds the program, generates the bundled demo city and runs the program on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/need-display.sh"
"$root/scripts/deps.sh"
build=${KELO_RUN_BUILD:-$root/build/release}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELO_TESTS=OFF -DKELO_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
exec "$root/scripts/start-demo.sh" "$build/bin"
