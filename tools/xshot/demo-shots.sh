#!/bin/bash
# Screenshots of the real program for a person to look at: starts Xvfb (full
# HD), runs the README's start command on the demo city, and photographs the
# window at each size given (default 320x480 900x600 1280x1024).
#   tools/xshot/demo-shots.sh BIN_DIR OUT_DIR [WxH...]
# KELO_SHOT_FIRST="Return 120,480" presses keys and clicks points of the
# 480x800 window before the first picture (Return on the city choice opens
# the demo city). With KELO_SHOT_KEYS="Escape" the keys
# are pressed after the last size and a last picture ("after-keys.png") shows
# what they did; KELO_SHOT_SECOND_START=1 then runs the start command again
# and shows the window it brings back ("after-second-start.png").
set -euo pipefail
bin=$(cd "$1" && pwd)
out=$2
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(320x480 900x600 1280x1024)
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"
for n in $(seq 150 199); do
  [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
done
Xvfb :$n -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
cleanup() {
  [ -n "${program:-}" ] && kill "$program" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for i in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
mkdir -m 700 "$work/runtime"
DISPLAY=:$n XDG_RUNTIME_DIR="$work/runtime" KELO_DEMO_HOME="${KELO_DEMO_HOME:-$work/home}" \
  "$root/scripts/start-demo.sh" "$bin" >"$out/program-output.txt" 2>&1 &
program=$!
"$bin/xshot" --display :$n --window KELO 120 --sleep 1500
for key in ${KELO_SHOT_FIRST:-}; do
  case $key in
    *,*) "$bin/xshot" --display :$n --window KELO 10 --click "$key" --sleep 1500 ;;
    *) "$bin/xshot" --display :$n --window KELO 10 --key "$key" --sleep 1500 ;;
  esac
done
for size in "${sizes[@]}"; do
  "$bin/xshot" --display :$n --window KELO 10 --resize "$size" --sleep 1500 --shot "$out/window-$size.png"
done
if [ -n "${KELO_SHOT_KEYS:-}" ]; then
  for key in $KELO_SHOT_KEYS; do
    "$bin/xshot" --display :$n --window KELO 10 --key "$key" --sleep 1500
  done
  "$bin/xshot" --display :$n --sleep 500 --title KELO --state --shot "$out/after-keys.png" | tee "$out/after-keys.txt" || true
fi
if [ -n "${KELO_SHOT_SECOND_START:-}" ]; then
  # The run command again: the running program comes back; the second ends.
  DISPLAY=:$n XDG_RUNTIME_DIR="$work/runtime" KELO_DEMO_HOME="${KELO_DEMO_HOME:-$work/home}" \
    "$root/scripts/start-demo.sh" "$bin" >"$out/second-start-output.txt" 2>&1
  echo "second start ended with $?" >>"$out/second-start-output.txt"
  "$bin/xshot" --display :$n --window KELO 10 --sleep 1000 --state --shot "$out/after-second-start.png" | tee "$out/after-second-start.txt"
fi
