#!/bin/bash
# Sourced by the run commands: the program needs a display. Without one it
# says so at once, and how to run under a virtual X server, before anything
# is built.
kelo_no_display=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  kelo_no_display="no display is set (DISPLAY and WAYLAND_DISPLAY are empty)"
elif [ -z "${WAYLAND_DISPLAY:-}" ] && [[ "${DISPLAY:-}" =~ ^:([0-9]+)(\.[0-9]+)?$ ]] \
     && [ ! -S "/tmp/.X11-unix/X${BASH_REMATCH[1]}" ]; then
  kelo_no_display="no X server answers on display $DISPLAY"
fi
if [ -n "$kelo_no_display" ]; then
  cat >&2 <<TEXT
KeloMobile needs a display: $kelo_no_display.
Start it from a desktop session, or under a virtual X server:
    xvfb-run -a -s "-screen 0 480x800x24" ./scripts/run.sh
(xvfb-run comes with the Debian package xvfb, which scripts/deps.sh installs.)
TEXT
  exit 1
fi
unset kelo_no_display
