#!/bin/bash
# Memory of the program from its first screen to a branch card, in a fresh
# process on a first open of the large demo city: starts Xvfb (480x800),
# makes a new home folder with the large city, starts the program, and
# drives it by taps (city choice -> Catalogue -> "Food" -> "Cafes" -> the
# first organisation -> its first branch). Prints resident, private
# (anonymous and dirty) and file-backed memory at the first screen and at
# the card, from /proc/<pid>/smaps_rollup, and the largest mappings at the
# card; after each step, the resident share of the city file and the count of
# page faults that read from storage. The tap positions are those of the
# 480x800 window on the large demo city (its content comes from a fixed seed).
#   tools/memory/card-memory.sh BIN_DIR [OUT_DIR]
# OUT_DIR (optional) receives a picture of the card (xwd and netpbm).
set -euo pipefail
bin=$(cd "$1" && pwd)
out=${2:-}
for n in $(seq 150 199); do
  [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
done
Xvfb :$n -screen 0 480x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for i in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
mkdir -m 700 "$work/runtime"
mkdir -p "$work/data/KeloMobile" "$work/config"
"$bin/mkcity" --size large "$work/data/KeloMobile/DemoCity.nvdat" >/dev/null
# On the disk, as a downloaded city is long before it is opened: pages the
# writer left dirty would count as the program's private memory.
sync "$work/data/KeloMobile/"*
# The same for a program just built: the linker's pages not yet written back
# would count as private memory of every process that maps the library.
sync "$bin/libKeloMobile.so" "$bin/KeloMobile"
# KELO_COLD_CITY=1: the city file leaves the file cache first, as after a
# restart of the device (a fresh download stays cached, in the large blocks
# its writer left).
if [ -n "${KELO_COLD_CITY:-}" ]; then
  dd if="$work/data/KeloMobile/DemoCity.nvdat" iflag=nocache count=0 status=none
fi
export DISPLAY=:$n XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=xcb
# The demo's locale, as the demo start command sets it (the tap positions
# are those of its texts).
locale=${KELO_DEMO_LOCALE:-ru_RU.UTF-8}
LC_ALL="$locale" LANG="$locale" "$bin/KeloMobile" >"$work/output.txt" 2>&1 &
program=$!

# rss private(anonymous+dirty) private_dirty anonymous file-backed, in kB
figures() {
  awk '/^Rss:/{r=$2} /^Private_Dirty:/{pd=$2} /^Anonymous:/{a=$2}
       END{printf "%d %d %d\n", r, pd, r-a}' "/proc/$program/smaps_rollup"
}
show() {
  printf "%-14s resident %6d kB   private (dirty) %6d kB   file-backed %6d kB\n" "$1" $2 $3 $4
}
# Page faults of the program that read from storage so far.
major_faults() {
  sed 's/.*) //' "/proc/$program/stat" | awk '{print $10}'
}
# Resident kB of the city file's mapping.
city() {
  awk -v f="$work/data/KeloMobile/DemoCity.nvdat" '/^[0-9a-f]+-[0-9a-f]+ /{inside=($6==f)}
       inside && /^Rss:/{r+=$2} END{printf "%d\n", r}' "/proc/$program/smaps"
}
# Waits for the step to settle, then shows the resident memory after it.
step() {
  sleep "${KELO_STEP_SECONDS:-2}"
  kill -0 "$program" 2>/dev/null || { echo "the program ended early; its output:"; cat "$work/output.txt"; exit 1; }
  read -r r p f < <(figures)
  printf "  after %-22s resident %6d kB   private (dirty) %6d kB   city file %6d kB   pages read from storage %6d\n" \
    "$1" $r $p $(city) $(major_faults)
}

step "start"; step "start"
read -r r0 p0 f0 < <(figures)
xdotool key Return; step "opening the city"
xdotool mousemove 136 290 click 1; step "Catalogue"
xdotool mousemove 100 170 click 1; step "Food"
xdotool mousemove 100 247 click 1; step "Cafes"
xdotool mousemove 150 220 click 1; step "the first organisation"
xdotool mousemove 120 230 click 1; step "its first branch (card)"
read -r r1 p1 f1 < <(figures)
show "first screen" $r0 $p0 $f0
show "branch card" $r1 $p1 $f1
echo "resident growth from the first screen to the card: $((r1 - r0)) kB (goal: <= 5120 kB)"
echo "private memory at the card: $p1 kB (goal: <= 10240 kB)"
echo "largest mappings at the card (resident kB, private dirty kB):"
awk '/^[0-9a-f]+-[0-9a-f]+ /{name=$6; if (name=="") name="[anonymous]"}
     /^Rss:/{rss[name]+=$2} /^Private_Dirty:/{pd[name]+=$2}
     END{for (m in rss) if (rss[m] >= 1024) printf "  %7d %7d %s\n", rss[m], pd[m], m}' "/proc/$program/smaps" | sort -rn
if [ -n "$out" ] && command -v xwd >/dev/null && command -v xwdtopnm >/dev/null; then
  mkdir -p "$out"
  xwd -root | xwdtopnm 2>/dev/null | pnmtopng >"$out/card.png"
fi
