# The walks' common start, sourced after they have set bin (the build's bin/)
# and walk_screen (the X screen's size and depth, e.g. 1024x900x24): an Xvfb
# on display :$n, KELO_WALK_DISPLAY or else the first free one from 150; a
# work folder $work with the demo home $home and a private runtime folder;
# the cleanup on exit, which stops $program and $receiver (when set), the X
# server, and removes the work folder; failed=0; x, which drives the
# program's window through xshot and marks the walk failed when a step fails;
# and city_group, the demo city's group in the user's settings file (its
# name escaped the way the file keeps it), for settings written there before
# a start.
n=${KELO_WALK_DISPLAY:-}
if [ -z "$n" ]; then
  for n in $(seq 150 199); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
  done
fi
Xvfb :$n -screen 0 "$walk_screen" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
home=$work/home
program=
receiver=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null
  [ -n "$receiver" ] && kill "$receiver" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for i in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
mkdir -m 700 "$work/runtime"
failed=0
x() { "$bin/xshot" --display :$n --window KELO 60 "$@" || failed=1; }
city_group=$(python3 -c "print(''.join(c if ord(c) < 128 else '%%U%04X' % ord(c) for c in 'Светлогорск'))")
