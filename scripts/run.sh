#!/bin/bash
# Builds the program and runs it on the bundled demo city.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${KELO_RUN_BUILD:-$root/build/release}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELO_TESTS=OFF -DKELO_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ ! -x "$build/bin/KeloMobile" ]; then
  echo "Built $build/bin/libKeloMobile.so. The launcher, the shell and the demo city are not built yet, so there is nothing to run." >&2
  exit 0
fi
exec "$build/bin/KeloMobile"
