#!/bin/bash
# The user's things on the map tried as a new user would, in the real window
# under Xvfb with the README's start command on a fresh demo home: a
# branch's "Show on map" (its pin), the map buttons of an organisation's row
# and of a branch's row in portrait and landscape (the map with their pins),
# a results list's "Show on map" (all its pins), "Remove marks from the map" (pins and cross gone), the layers
# screen, a street's "Show on map" (its highlight, gone with the marks), a
# house's "Show on map" (the house standing in the highlight's colour, gone
# with the marks), the house bookmarked as a point and shown again from the
# bookmarks (marked again), a near-search list (its pins, gone with the marks), a route from a stop's
# screen (its line in sight), "Where am I?" without a fix (its notice), a GPS receiver on a
# pseudo-terminal mapped to the GPS port the way the location settings do
# it (the position arrow and its circle, the map following it), a
# receiver standing on a house (the position mark whole over the house, in
# the tilted view and in 2D), the map button of a row found by a second
# search after "Back" (portrait), the map's own buttons on a
# touch-screen device, and the GPS port on the map settings page with
# automatic tuning off (the port shown is the port stored by OK). Every
# picture is saved for a person to look at and checked by its pixels. The
# program keeps what a user leaves (the map's place, the settings) when it
# is stopped (the walk stops it with SIGTERM, which ends it as a close
# does), and the next start on that home begins there: each series runs on
# a fresh home of its own, as a new user's first start.
#   tools/xshot/elements-walk.sh BIN_DIR OUT_DIR
# KELO_WALK_LAT and KELO_WALK_LON give the receiver's position (degrees;
# default: the demo city's centre, a street crossing). KELO_WALK_DISPLAY chooses the X display (default: the first
# free one from 150). Ends with 1 when a step or a check fails.
set -uo pipefail
bin=$(cd "$1" && pwd)
out=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"
lat=${KELO_WALK_LAT:-54.944}
lon=${KELO_WALK_LON:-20.153}
# The skin's colours (resources/): the pins and the panels' accent, the
# cross's ink, the notice strip; the position arrow's built-in green.
pin=00897b
selected=004f3d # a chosen pin: darker, its dot in the highlight's salmon
ink=37474f
notice=263238
arrow=42702c
highlight=fe2900 # a highlighted map object
route=0096e6     # a route shown on the map: its line
route_stop=00c853 # and its stops (the demo style's pictures)
block=cfc6b4     # the land of the city's blocks: the map is shown
walk_screen=1024x900x24
source "$root/tools/xshot/walk-common.sh"
note() { echo "$*" | tee -a "$out/checks.txt"; }
# count FILE COLOUR X1,Y1,X2,Y2: pixels of the colour in the rectangle.
count() { "$bin/xshot" --display :$n --count-colour "$1" "$2" "$3" 2>/dev/null || echo -1; }
# expect NAME FILE COLOUR RECT more|none [MIN]
expect() {
  local c
  c=$(count "$2" "$3" "$4")
  if [ "$5" = more ] && [ "$c" -ge "${6:-40}" ]; then
    note "ok   $1: $c pixels of #$3 in $4"
  elif [ "$5" = none ] && [ "$c" -eq 0 ]; then
    note "ok   $1: no #$3 in $4"
  else
    note "FAIL $1: $c pixels of #$3 in $4 (wanted $5 ${6:-})"
    failed=1
  fi
}
start() {
  DISPLAY=:$n XDG_RUNTIME_DIR="$work/runtime" KELO_DEMO_HOME="$home" \
    "$root/scripts/start-demo.sh" "$bin" >>"$out/program-output.txt" 2>&1 &
  program=$!
  # The city choice, then the main screen.
  x --sleep 2500 --key Return --sleep 2500
}
stop() {
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  program=
}
# series NAME: the next series' home ($home, its registry folder $reg), made
# by its first start.
series() {
  home=$work/$1
  reg=$home/KeloMobile/Registry
}
menu() { x --click 400,763 --sleep 1500; }
# "Where am I?" of the map's menu (its last entry while no marks are
# shown), then the steps given (a wait and a shot).
where_am_i() {
  menu
  x --click 240,703 "$@"
}
map_area=0,0,479,720
: >"$out/checks.txt"

# The organisation's branches: the catalogue, "Food", "Cafe", the
# organisation's row tapped.
cafe() { x --click 135,290 --sleep 2000 --click 150,170 --sleep 2000 --click 150,247 --sleep 2500; }
branches() {
  cafe
  x --click 150,208 --sleep 3000
}

# A branch: the second branch chosen: the map shows it, its pin chosen
# under its callout.
series branch
start
branches
x --shot "$out/0-branches.png"
x --click 150,340 --sleep 1000 --key Return --sleep 4000 --shot "$out/1-branch.png"
expect "branch pin" "$out/1-branch.png" $selected 200,300,280,400 more 200
stop

# The map button at the right end of a list's rows, in portrait and in
# landscape: the organisation's row (its five branches) brings the map with a
# pin for each (a pin is some 900 pixels; the list shows the accent colour
# too, so the map's own land is looked for as well); a branch's row brings
# the map with that branch's pin chosen under its callout. "Back" closes a
# callout, then goes back to the list.
back() { x --click 100,"$1" --sleep 2000; }
series map-buttons
start
cafe
x --click 440,208 --sleep 5000 --shot "$out/13-organisation-map-button.png"
expect "organisation's map button: the map" "$out/13-organisation-map-button.png" $block $map_area more 5000
expect "organisation's map button: its branches' pins" "$out/13-organisation-map-button.png" $pin $map_area more 3000
back 763
x --click 150,208 --sleep 3000 --click 440,338 --sleep 5000 --shot "$out/13-branch-map-button.png"
expect "branch's map button: its pin chosen" "$out/13-branch-map-button.png" $selected 200,300,280,400 more 200
back 763
back 763
x --resize 800x480 --sleep 3000 --shot "$out/13-branches-landscape.png"
x --click 760,293 --sleep 5000 --shot "$out/13-branch-map-button-landscape.png"
expect "branch's map button in landscape: its pin chosen" "$out/13-branch-map-button-landscape.png" $selected 360,140,440,240 more 200
back 443
back 443
x --click 100,443 --sleep 2000 --click 760,208 --sleep 5000 --shot "$out/13-organisation-map-button-landscape.png"
expect "organisation's map button in landscape: the map" "$out/13-organisation-map-button-landscape.png" $block 0,0,799,400 more 5000
expect "organisation's map button in landscape: its branches' pins" "$out/13-organisation-map-button-landscape.png" $pin 0,0,799,400 more 3000
x --resize 480x800 --sleep 2000
stop

# The map button of a row after a first search and "Back", in portrait, as
# a new user goes: the search box tapped on the main screen, "Мира" typed,
# "Back"; the box tapped again, cleared, "Автомир" typed; the map button at
# the right end of the second row (ЗАО «Автомир-37», five branches): the
# map with a pin for each. The rows of the second search are those of the
# first, used again.
series second-search
start
x --click 200,24 --sleep 1000
DISPLAY=:$n xdotool type --delay 120 "Мира" || failed=1
x --sleep 2500 --shot "$out/14-first-search.png" --click 100,763 --sleep 2000
x --click 200,24 --sleep 1000
DISPLAY=:$n xdotool key ctrl+a BackSpace type --delay 120 "Автомир" || failed=1
x --sleep 2500 --shot "$out/14-second-search.png" --click 440,368 --sleep 5000 --shot "$out/14-second-search-map-button.png"
expect "second search's map button: the map" "$out/14-second-search-map-button.png" $block $map_area more 5000
expect "second search's map button: its branches' pins" "$out/14-second-search-map-button.png" $pin $map_area more 3000
stop

# The results list: "Show on map" of the branches' menu: a pin for each
# place of the list.
series results
start
branches
menu
x --click 240,703 --sleep 5000 --shot "$out/2-results.png"
expect "results pins" "$out/2-results.png" $pin $map_area more 800

# "Remove marks from the map" (the menu's fourth entry while there are
# marks): pins and cross gone.
menu
x --shot "$out/3-menu.png" --click 240,605 --sleep 2500 --shot "$out/3-removed.png"
expect "pins removed" "$out/3-removed.png" $pin $map_area none
expect "cross removed" "$out/3-removed.png" $ink 200,320,280,400 none

# The layers screen from the map's menu ("Map object layers", the entry
# before "Where am I?" once the marks are gone), and back.
menu
x --click 240,654 --sleep 2500 --shot "$out/4-layers.png"
expect "layers screen caption" "$out/4-layers.png" $pin 0,0,479,45 more 2000
x --click 100,763 --sleep 2500

# "Where am I?" without a receiver: the notice tells the user.
where_am_i --sleep 1000 --shot "$out/5-where-am-i.png"
expect "where-am-i notice" "$out/5-where-am-i.png" $notice 0,600,479,727 more 2000
stop

# A street: searched for by a word of its name (typed as a user types
# it), the street's row at the end of the results, its "Show on map"
# button: the street is highlighted; "Remove marks from the map" takes the
# highlight away.
series street
start
x --click 200,24 --sleep 1000
DISPLAY=:$n xdotool type --delay 120 "Мира" || failed=1
x --sleep 2500 --drag 240,650,240,150 --sleep 1500 --drag 240,650,240,150 --sleep 1500 --shot "$out/8-street-results.png"
x --click 440,620 --sleep 5000 --shot "$out/8-street.png"
expect "street highlighted" "$out/8-street.png" $highlight $map_area more 300
# Its callout closed first: the menu button comes back.
x --key Escape --sleep 1000
menu
x --click 240,605 --sleep 2500 --shot "$out/8-street-removed.png"
expect "street highlight removed" "$out/8-street-removed.png" $highlight $map_area none
expect "street cross removed" "$out/8-street-removed.png" $ink 200,320,280,400 none
stop

# A house: its address typed in the search box, the house's row first
# among the results, its "Show on map" button: the map tilts near the
# ground with the house standing in the highlight's colour under its
# callout and the cross; the callout closed, the house stays marked.
# "Remove marks from the map" takes the colour and the cross away. (On its
# fresh home the search box shows no earlier searches.)
series house
house=200,300,280,390 # the house in the middle of the map, above the callout
start
x --click 200,24 --sleep 1000
DISPLAY=:$n xdotool type --delay 300 "Ленина 5" || failed=1
x --sleep 3000 --shot "$out/11-house-results.png" --click 440,134 --sleep 5000 --shot "$out/11-house.png"
expect "house highlighted" "$out/11-house.png" $highlight $house more 300
x --key Escape --sleep 1500 --shot "$out/11-house-marked.png"
expect "house highlighted, callout closed" "$out/11-house-marked.png" $highlight $house more 300
expect "house under the cross" "$out/11-house-marked.png" $ink 200,320,280,400 more 40
# The house bookmarked as a point: a long press on it, "Add bookmark" of
# the point's menu, the name typed over the one offered, "Save".
DISPLAY=:$n xdotool mousemove 240 335 mousedown 1 sleep 1.6 mouseup 1 || failed=1
x --sleep 2000 --shot "$out/12-point-menu.png" --click 240,574 --sleep 2500 --click 240,74 --sleep 500
DISPLAY=:$n xdotool key ctrl+a BackSpace type --delay 300 "Мой дом" || failed=1
x --sleep 800 --shot "$out/12-bookmark-name.png" --click 360,763 --sleep 2500
menu
x --click 240,605 --sleep 2500 --shot "$out/11-house-removed.png"
expect "house highlight removed" "$out/11-house-removed.png" $highlight $map_area none
expect "house cross removed" "$out/11-house-removed.png" $ink $map_area none
# The map moved away; the main screen from the map's menu (its first
# entry), "Mine", "Bookmark", the bookmark's row tapped: the map comes back
# to the point near the ground and marks the house that names it, without
# a callout; "Remove marks" again.
x --drag 240,600,240,200 --sleep 2000 --shot "$out/12-moved-away.png"
menu
x --click 240,507 --sleep 2500 --click 136,530 --sleep 2500 --click 72,380 --sleep 2500
x --shot "$out/12-bookmarks.png" --click 230,95 --sleep 5000 --shot "$out/12-bookmark.png"
expect "bookmarked house highlighted" "$out/12-bookmark.png" $highlight $house more 300
menu
x --click 240,605 --sleep 2500 --shot "$out/12-bookmark-removed.png"
expect "bookmarked house highlight removed" "$out/12-bookmark-removed.png" $highlight $map_area none
expect "bookmark cross removed" "$out/12-bookmark-removed.png" $ink $map_area none
stop

# A near-search list: "Search nearby" from the map's menu (the map at the
# whole city, as it first opens), a word typed, "Show on map" of the list's
# menu: its pins; "Remove marks" takes them.
series nearby
start
x --click 343,290 --sleep 4000
menu
x --click 240,556 --sleep 2500 --click 200,24 --sleep 800
DISPLAY=:$n xdotool type --delay 120 "Салон" || failed=1
x --sleep 3000 --shot "$out/9-nearby-list.png"
menu
x --click 240,703 --sleep 5000 --shot "$out/9-nearby.png"
expect "near-search pins" "$out/9-nearby.png" $pin $map_area more 800
menu
x --click 240,605 --sleep 2500 --shot "$out/9-nearby-removed.png"
expect "near-search pins removed" "$out/9-nearby-removed.png" $pin $map_area none
stop

# A route: on its fresh home the map opens at its first view; two wheel
# steps in, a stop of the ring tapped, its screen ("Go to" of its
# callout), its first route, that route's "Show on map": the map is fitted
# to the route's line, not to an empty place; the line shows over the map's
# own route lines and its stops stand out; "Remove marks from the map"
# takes both away.
series route
start
x --click 343,290 --sleep 5000 --wheel 240,360,up --sleep 1500 --wheel 240,360,up --sleep 3000
x --click 149,245 --sleep 3000 --click 400,763 --sleep 3000 --shot "$out/10-stop.png"
x --click 462,226 --sleep 3000 --shot "$out/10-route-screen.png" --click 240,104 --sleep 5000 --shot "$out/10-route.png"
expect "route line in sight" "$out/10-route.png" $route $map_area more 300
expect "route stops in sight" "$out/10-route.png" $route_stop $map_area more 100
menu
x --shot "$out/10-route-menu.png"
x --click 240,605 --sleep 2500 --shot "$out/10-route-removed.png"
expect "route line removed" "$out/10-route-removed.png" $route $map_area none
expect "route stops removed" "$out/10-route-removed.png" $route_stop $map_area none
stop

# A receiver on a pseudo-terminal: the port map of the machine names it
# COM9, the location settings choose COM9 at 4800 baud without automatic
# tuning; it sends fixes at the given place and then northwards along the
# street there (the README's point is a crossing of a north-south street),
# about 3 m further each second.
# receive_at LAT LON [FEEDER OPTIONS]: the receiver started, COM9 of the
# series' home mapped to it.
receive_at() {
  local lat=$1 lon=$2 pty=$work/pty-$RANDOM
  shift 2
  python3 "$root/tools/xshot/nmea-feeder.py" "$pty" "$lat" "$lon" "$@" &
  receiver=$!
  for i in $(seq 300); do [ -s "$pty" ] && break; sleep 0.1; done
  tty=$(cat "$pty")
  mkdir -p "$reg/machine/Drivers" "$reg/user/Corvale"
  printf '[General]\nCOM9=%s\n' "$tty" >>"$reg/machine/Drivers/SerialPorts.ini"
  printf '\n[LocationService]\nAutoTuneMode=false\nComPortName=COM9\nComPortSpeed=4800\nGPS=true\n' \
    >>"$reg/user/Corvale/KeloMobile.ini"
}
series receiver
receive_at "$lat" "$lon" --step 0.00003,0 --speed 5.0 --course 0 --altitude 150
note "receiver on $tty (COM9) at $lat, $lon, going north"
start
x --click 343,290 --sleep 4000
where_am_i --sleep 6000 --shot "$out/6-position.png" --sleep 8000 --shot "$out/6-position-followed.png"
expect "position arrow" "$out/6-position.png" $arrow 140,260,340,480 more 30
expect "position arrow followed to the middle" "$out/6-position-followed.png" $arrow 140,260,340,480 more 30
# The arrow stands on the street in both pictures, at the same place on the
# screen, while the map under it moved south: the next crossing comes
# down into the band beside the arrow, where the park east of the street
# was.
street=fdfdfa
park=a3cf88
band=270,260,470,560
where() { "$bin/xshot" --display :$n --find-colour "$1" "$2" 2>/dev/null || echo -1000,-1000; }
a1=$(where "$out/6-position.png" $arrow)
a2=$(where "$out/6-position-followed.png" $arrow)
p1=$(count "$out/6-position.png" $park $band)
p2=$(count "$out/6-position-followed.png" $park $band)
note "arrow at $a1 then $a2; park pixels beside it $p1 then $p2"
for shot in 6-position 6-position-followed; do
  at=$a1
  [ $shot = 6-position ] || at=$a2
  ax=${at%,*}
  ay=${at#*,}
  expect "street under the arrow ($shot)" "$out/$shot.png" $street $((ax - 20)),$((ay - 20)),$((ax + 20)),$((ay + 20)) more 300
done
d2() { local x1=${1%,*} y1=${1#*,} x2=${2%,*} y2=${2#*,}; echo $(( (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2) )); }
if [ "$(d2 "$a1" "$a2")" -le 64 ] && [ $((p1 - p2)) -ge 2000 ]; then
  note "ok   the map follows the position: the arrow kept its place, the map moved"
else
  note "FAIL the map does not follow the position"
  failed=1
fi
stop
kill "$receiver" 2>/dev/null
receiver=

# A receiver standing still on a house of the demo city (on the north side
# of улица Кирова), on a home of its own: "Where am I?" shows the position
# mark whole over the house (some 95 pixels of its green), in the tilted
# view near the ground and then, on another home, with 2D set in the city's
# map settings.
for view in tilted 2d; do
  series position-$view
  receive_at 54.94794 20.15378
  if [ $view = 2d ]; then
    printf '\n[%s]\nEntryCartoViewFrame\\2dMode=true\n' "$city_group" >>"$reg/user/Corvale/KeloMobile.ini"
  fi
  start
  x --click 343,290 --sleep 4000
  where_am_i --sleep 8000 --shot "$out/15-position-on-house-$view.png"
  expect "position mark whole on a house ($view)" "$out/15-position-on-house-$view.png" $arrow 200,320,280,400 more 90
  stop
  kill "$receiver" 2>/dev/null
  receiver=
done

# The map's own buttons, on a device with a touch screen (the machine's
# input settings say so): main menu and search above, zoom at the side.
series touch-screen
mkdir -p "$reg/machine/Corvale"
printf '\n[InputDevices]\nTouchScreen=1\n' >>"$reg/machine/Corvale/KeloMobile.ini"
start
x --click 343,290 --sleep 4000 --shot "$out/7-map-buttons.png"
expect "zoom buttons" "$out/7-map-buttons.png" $pin 400,200,479,600 more 100
expect "menu and search buttons" "$out/7-map-buttons.png" $pin 0,0,479,80 more 100
stop

# The GPS port on the "Map and Navigation" settings page ("Mine",
# "Settings", "Map and Navigation"), automatic tuning off, on one home for
# its two starts. The port selector shows the port in use, and OK stores the
# port it shows: with no port stored, the first port the machine lists; a
# stored port that the machine does not list (COM9), kept; after a tap on
# the port's left arrow, the listed port again. (On a machine that lists no
# serial port, COM9 stays.) The stored port is read from the settings file.
series port
ini=$home/KeloMobile/Registry/user/Corvale/KeloMobile.ini
mkdir -p "$(dirname "$ini")"
printf '[LocationService]\nAutoTuneMode=false\n' >"$ini"
map_settings() { x --click 136,530 --sleep 2000 --click 240,380 --sleep 2000 --click 408,380 --sleep 2500 "$@"; }
ok() { x --click 100,763 --sleep 2000; }
port_text=90,460,390,522 # "Port" and the port's name between the arrows
# expect_stored NAME PORT: the settings file holds PORT (nothing when empty).
expect_stored() {
  local stored
  stored=$(sed -n 's/^ComPortName=//p' "$ini")
  if [ "$stored" = "$2" ]; then
    note "ok   $1: port \"$stored\" stored"
  else
    note "FAIL $1: port \"$stored\" stored (wanted \"$2\")"
    failed=1
  fi
}
start
map_settings --shot "$out/16-port-none-stored.png"
expect "port shown, none stored" "$out/16-port-none-stored.png" $ink $port_text more 100
# The ports the machine lists, named by the program as it built the page.
listed=$(sed -n 's/^\(COM[0-9]*\)=.*/\1/p' "$home/KeloMobile/Registry/machine/Drivers/SerialPorts.ini" 2>/dev/null |
  LC_ALL=C sort | head -1)
note "first port the machine lists: \"$listed\""
ok
expect_stored "OK with no port stored" "$listed"
stop
sed -i '/^ComPortName=/d' "$ini"
printf '\n[LocationService]\nComPortName=COM9\n' >>"$ini"
start
map_settings --shot "$out/16-port-unlisted.png"
expect "port shown, COM9 stored" "$out/16-port-unlisted.png" $ink $port_text more 100
ok
expect_stored "OK with COM9 stored and shown" COM9
x --click 408,380 --sleep 2500 --click 40,491 --sleep 1500 --shot "$out/16-port-listed-chosen.png"
ok
expect_stored "OK after the left arrow" "${listed:-COM9}"
stop
exit $failed
