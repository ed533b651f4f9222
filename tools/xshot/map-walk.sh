#!/bin/bash
# The demo city's map tried as a new user would, in the real window under
# Xvfb: the README's start command on a fresh demo home, the map opened from
# the main screen, zoomed in until it tilts and the houses stand up, moved,
# a house tapped, then 2D chosen on the settings screen, a house with an
# address tapped for its callout (and tapped again), and last the isometric view; and the whole city, two middle scales and street
# level at 480x800 and 1280x1024, tilted and in 2D. Every picture is saved
# for a person to look at, and each is checked: not blank, and the map
# pictures show the demo style's street and house colours (and the views'
# own checks, below). The program keeps the map's place when it is stopped
# (the walk stops it with SIGTERM, which ends it as a close does), and the
# next start on that home opens the map there: each series that begins at
# the whole city runs on a fresh home of its own.
#   tools/xshot/map-walk.sh BIN_DIR OUT_DIR
# Ends with 1 when a step or a check fails.
set -uo pipefail
bin=$(cd "$1" && pwd)
out=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"
# The demo style's colours (tools/fixtures/style_library_writer.cpp).
street=fdfdfa
avenue=fff6d8
house=c3ab8e
wall=8d775f # the houses' outline, which their walls take near the ground
block=cfc6b4 # the land of the city's blocks
water=8ec0e8
park=a3cf88
names=202020 # street names
# KELO_WALK_DISPLAY names the X display to start; else the first free one.
walk_screen=1300x1100x24
source "$root/tools/xshot/walk-common.sh"
check() { "$bin/xshot" --display :$n --colours "$@" | tee -a "$out/checks.txt" || failed=1; }
start() {
  DISPLAY=:$n XDG_RUNTIME_DIR="$work/runtime" KELO_DEMO_HOME="$home" \
    "$root/scripts/start-demo.sh" "$bin" >>"$out/program-output.txt" 2>&1 &
  program=$!
  # The city choice, then the main screen, in the handheld's window size
  # (a run before may have left another).
  x --resize 480x800 --sleep 2500 --key Return --sleep 2500
}
open_map() { x --click 343,290 --sleep 4000; }
stop() {
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  program=
}
zoom() { # steps of the wheel at the street nearest the middle of the map
  local i at
  for i in $(seq "$1"); do
    x --sleep 1500 --shot "$work/step.png"
    at=$("$bin/xshot" --display :$n --find-colour "$work/step.png" $street) || at=240,360
    x --wheel "$at,up" --sleep 700
  done
  x --sleep 3000
}
# The map at four scales, at one window size: the whole city as the map
# opens on a fresh home, two middle scales and street level (tilted unless
# the map is in 2D). Each picture is checked: at most 5% of it pure white
# (the frame's empty background), streets and the blocks' land both shown
# (their contrast is checked once, below), the river and the parks in the
# whole city, at least three street names at street level, and a good part
# of it changed from the scale before (the wheel zoomed in).
views() { # SIZE NAME
  local size=$1 name=$2 w h cx cy step shot previous=
  w=${size%x*}
  h=${size#*x}
  cx=$((w / 2))
  cy=$((h * 2 / 5))
  x --resize "$size" --sleep 3000
  step=0
  for stage in overview:0 middle-1:2 middle-2:2 street:3; do
    for i in $(seq "${stage#*:}"); do x --wheel "$cx,$cy,up" --sleep 700; done
    step=$((step + 1))
    shot="$out/city-$size-$name-$step-${stage%%:*}.png"
    x --sleep 3500 --shot "$shot"
    "$bin/xshot" --display :$n --exact "$shot" ffffff 5 | tee -a "$out/checks.txt" || failed=1
    case ${stage%%:*} in
      overview) check "$shot" $street,$block,$water,$park ;;
      street) check "$shot" $street
        "$bin/xshot" --display :$n --clusters "$shot" $names 6 40 3 | tee -a "$out/checks.txt" || failed=1 ;;
      *) check "$shot" $street,$block ;;
    esac
    if [ -n "$previous" ]; then
      "$bin/xshot" --display :$n --differ "$previous" "$shot" 10 | tee -a "$out/checks.txt" || failed=1
    fi
    previous=$shot
  done
}
# 2D on the settings screen: "Mine", "Settings", "Map and navigation",
# "2D", OK, "Main" (the main screen again); the settings file holds it.
choose_2d() {
  x --click 136,530 --sleep 2000 --click 240,380 --sleep 2000 --click 405,395 --sleep 2000 \
    --click 240,328 --sleep 800 --shot "$1" --click 60,763 --sleep 2000 \
    --click 400,763 --sleep 2000
  grep -q '2dMode=true' "$home/KeloMobile/Registry/user/Corvale/KeloMobile.ini" ||
    { echo "2D was not stored" | tee -a "$out/checks.txt"; failed=1; }
}
: >"$out/checks.txt"
for colour in $street $avenue; do
  "$bin/xshot" --display :$n --contrast $colour $block 1.5 | tee -a "$out/checks.txt" || failed=1
done

# The city at both window sizes, tilted near the ground (each on a home of
# its own).
main_home=$home
for size in 480x800 1280x1024; do
  home=$work/home-3d-$size
  start
  open_map
  views $size tilted
  stop
done
home=$main_home

start
open_map
x --shot "$out/1-whole-city.png"
check "$out/1-whole-city.png" ""
zoom 9
x --shot "$out/2-tilted.png"
check "$out/2-tilted.png" $street,$house
x --drag 300,450,180,300 --sleep 3000 --shot "$out/3-moved.png"
check "$out/3-moved.png" $street,$house
zoom 6
x --shot "$out/4-houses-and-street-names.png"
check "$out/4-houses-and-street-names.png" $street,$house,$wall
# A tap on the house nearest the middle: on its walls, which cover most of
# a standing house, or on its roof. Most houses of the demo city have no
# address and taps pass through them (no callout then); a house with an
# address is tapped below, with its callout checked.
tap=$wall
"$bin/xshot" --display :$n --find-colour "$out/4-houses-and-street-names.png" $wall >/dev/null 2>&1 || tap=$house
x --click-colour "$out/4-houses-and-street-names.png" $tap --sleep 3000 --shot "$out/5-callout.png"
check "$out/5-callout.png" $street,$house

# 2D, from a new start, and the map again, where it was left.
stop
start
choose_2d "$out/6-map-settings.png"
open_map
zoom 15
x --shot "$out/7-flat.png"
check "$out/7-flat.png" $street,$house
stop
# The city at both window sizes in 2D (each on a home of its own, 2D
# chosen there first).
for size in 480x800 1280x1024; do
  home=$work/home-2d-$size
  start
  choose_2d "$work/map-settings.png"
  open_map
  views $size flat
  stop
done
home=$main_home

# A GPS receiver on a pseudo-terminal at the README's point, the street
# crossing in the middle of the demo city: the port map of the machine names
# it COM9, the location settings choose COM9 at 4800 baud; the map, moved
# away from the middle, comes back to that street on "Where am I?", with
# the position mark on it.
lat=54.944
lon=20.153
python3 "$root/tools/xshot/nmea-feeder.py" "$work/pty" "$lat" "$lon" --seconds 600 &
receiver=$!
for i in $(seq 300); do [ -s "$work/pty" ] && break; sleep 0.1; done
tty=$(cat "$work/pty")
home=$work/home-gps
reg=$home/KeloMobile/Registry
mkdir -p "$reg/machine/Drivers" "$reg/user/Corvale"
printf '[General]\nCOM9=%s\n' "$tty" >>"$reg/machine/Drivers/SerialPorts.ini"
printf '\n[LocationService]\nAutoTuneMode=false\nComPortName=COM9\nComPortSpeed=4800\nGPS=true\n' \
  >>"$reg/user/Corvale/KeloMobile.ini"
start
open_map
# "Where am I?" once (the map's menu, its fourth entry while there are no
# marks): from then on the map stops following while the user handles it
# and for some seconds after, so the map moved away stays away a moment.
x --click 400,763 --sleep 1500 --click 240,703 --sleep 4000
for i in 1 2 3 4; do x --wheel 240,360,up --sleep 300; done
x --drag 240,500,240,150 --sleep 300 --drag 240,500,240,150 --sleep 1500 --shot "$out/9-moved-away.png"
x --click 400,763 --sleep 1500 --click 240,703 --sleep 8000 --shot "$out/9-where-am-i.png"
# The position mark (its built-in green) in the middle, on the street.
arrow=42702c
at=$("$bin/xshot" --display :$n --find-colour "$out/9-where-am-i.png" $arrow) || at=-100,-100
ax=${at%,*}
ay=${at#*,}
roads=$("$bin/xshot" --display :$n --count-colour "$out/9-where-am-i.png" $street $((ax - 30)),$((ay - 30)),$((ax + 30)),$((ay + 30))) || roads=0
echo "position mark after \"Where am I?\": $at, street pixels around it: $roads" | tee -a "$out/checks.txt"
if [ $(( (ax - 240) * (ax - 240) + (ay - 364) * (ay - 364) )) -gt 400 ] || [ "$roads" -lt 600 ]; then
  echo "the map did not come back to the README's street" | tee -a "$out/checks.txt"
  failed=1
fi
stop
kill "$receiver" 2>/dev/null
home=$main_home

# A house with an address: a branch shown on the map from its card (the
# catalogue, "Food", "Cafe", the organisation's row tapped, its second
# branch), its callout closed and the marks removed leave the branch's house
# in the middle of the map, near the ground. A tap there opens the house's
# callout (its panel's ink under the house), and a second tap on it seconds
# later is a tap again, not the second half of a double tap: the callout
# stays open and the map does not zoom. The callout is the house's: the
# tapped object stands in the highlight's colour, and all of that colour on
# the map is on the house (a street tapped instead is highlighted along its
# length).
ink=37474f # the callout's text and arrow
highlight=fe2900
the_house=200,300,280,390
panel() { # NAME FILE more|none
  local c
  c=$("$bin/xshot" --display :$n --count-colour "$2" $ink 0,395,479,500 2>/dev/null) || c=-1
  if { [ "$3" = more ] && [ "$c" -ge 500 ]; } || { [ "$3" = none ] && [ "$c" -eq 0 ]; }; then
    echo "ok   $1: $c pixels of #$ink in the callout's place" | tee -a "$out/checks.txt"
  else
    echo "FAIL $1: $c pixels of #$ink in the callout's place (wanted $3)" | tee -a "$out/checks.txt"
    failed=1
  fi
}
house_marked() { # NAME FILE
  local on all
  on=$("$bin/xshot" --display :$n --count-colour "$2" $highlight $the_house 2>/dev/null) || on=-1
  all=$("$bin/xshot" --display :$n --count-colour "$2" $highlight 0,0,479,720 2>/dev/null) || all=-1
  if [ "$on" -ge 300 ] && [ "$on" = "$all" ]; then
    echo "ok   $1: $on pixels of #$highlight, all on the house" | tee -a "$out/checks.txt"
  else
    echo "FAIL $1: $on pixels of #$highlight on the house, $all on the map (wanted 300 or more, all on the house)" |
      tee -a "$out/checks.txt"
    failed=1
  fi
}
home=$work/home-house
start
x --click 135,290 --sleep 2000 --click 150,170 --sleep 2000 --click 150,247 --sleep 2500
x --click 150,208 --sleep 3000
x --click 150,340 --sleep 1000 --key Return --sleep 4000 --key Escape --sleep 1000
x --click 400,763 --sleep 1500 --click 240,605 --sleep 2500 --shot "$out/10-house.png"
panel "no callout before the tap" "$out/10-house.png" none
x --click 240,355 --sleep 3000 --shot "$out/10-house-callout.png"
panel "house callout" "$out/10-house-callout.png" more
house_marked "house callout" "$out/10-house-callout.png"
x --click 240,355 --sleep 3000 --shot "$out/10-house-tapped-again.png"
panel "house callout after a second tap" "$out/10-house-tapped-again.png" more
house_marked "house callout after a second tap" "$out/10-house-tapped-again.png"
stop
home=$main_home

# Isometric: no screen sets it; a city declares it, or its settings hold
# "IsometricMode" (written into the settings file of a fresh home before
# the first start).
home=$work/home-isometric
mkdir -p "$home/KeloMobile/Registry/user/Corvale"
printf '[%s]\nEntryCartoViewFrame\\IsometricMode=true\n' "$city_group" \
  >"$home/KeloMobile/Registry/user/Corvale/KeloMobile.ini"
start
open_map
zoom 15
x --shot "$out/8-isometric.png"
check "$out/8-isometric.png" $street,$house
stop
exit $failed
