#!/bin/bash
# Starts the program built in the folder given (bin/ of a build) on the demo
# city. The program keeps its home folder (settings, log, city files) under
# KELO_DEMO_HOME, by default demo-home/ beside that folder, so the demo never
# touches the user's own data; the demo city is generated there once.
set -euo pipefail
source "$(dirname "$0")/need-display.sh"
bin=$(cd "$1" && pwd)
home=${KELO_DEMO_HOME:-$(dirname "$bin")/demo-home}
mkdir -p "$home/KeloMobile"
export XDG_DATA_HOME="$home"
city="$home/KeloMobile/DemoCity.nvdat"
if [ ! -f "$city" ]; then
  # Made aside and moved in whole, so that an interrupted run leaves no half city.
  tmp="$home/KeloMobile/.demo-city"
  rm -rf "$tmp" && mkdir -p "$tmp"
  "$bin/mkcity" --size small "$tmp/DemoCity.nvdat" >/dev/null
  for f in "$tmp"/*; do [ "$f" = "$tmp/DemoCity.nvdat" ] || mv "$f" "$home/KeloMobile/"; done
  mv "$tmp/DemoCity.nvdat" "$city"
  rm -rf "$tmp"
fi
# The demo city is Russian. A user who has chosen a locale gets the program
# in it; where none is chosen (unset, C or POSIX) the program speaks Russian,
# like its city: the pack serves its Russian translation to a Russian locale.
# KELO_DEMO_LOCALE chooses one for this run (e.g. en_US.UTF-8 for the
# English texts). Only this run's locale is set.
user_locale=${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}
locale=${KELO_DEMO_LOCALE:-}
if [ -z "$locale" ]; then
  case "$user_locale" in
    "" | C | C.* | POSIX) locale=ru_RU.UTF-8 ;;
  esac
fi
# The launcher loads libKeloMobile.so from its own folder.
if [ -n "$locale" ]; then
  exec env LC_ALL="$locale" LANG="$locale" "$bin/KeloMobile"
fi
exec "$bin/KeloMobile"
