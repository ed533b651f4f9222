#!/bin/bash
# The map open in the real window under Xvfb, resized between the handheld's
# portrait and landscape sizes many times, with short and no pauses between,
# and now and then minimised and shown again: the program must stay up and
# keep drawing the map (a paint between a resize and the next frame once read
# the frame buffer the resize had freed). There is no window manager: the
# window is resized, hidden and shown by the X calls a manager would make. The program's output, with any
# sanitizer report of a sanitized build, is saved.
#   tools/xshot/resize-walk.sh BIN_DIR OUT_DIR [RESIZES]
# Ends with 1 when a step fails, the program dies or reports a fault.
set -uo pipefail
bin=$(cd "$1" && pwd)
out=$2
resizes=${3:-200}
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"
walk_screen=1024x1024x24
source "$root/tools/xshot/walk-common.sh"
: >"$out/program-output.txt"
DISPLAY=:$n XDG_RUNTIME_DIR="$work/runtime" KELO_DEMO_HOME="$home" \
  "$root/scripts/start-demo.sh" "$bin" >>"$out/program-output.txt" 2>&1 &
program=$!
x --resize 480x800 --sleep 2500 --key Return --sleep 2500
x --click 343,290 --sleep 4000 --shot "$out/map-before.png"
for i in $(seq "$resizes"); do
  if [ $((i % 2)) = 0 ]; then size=480x800; else size=800x480; fi
  # Pauses of 0 to 60 ms: some resizes meet a frame, some meet another resize.
  x --resize "$size" --sleep $(((i * 37) % 7 * 10))
  if [ $((i % 25)) = 0 ]; then
    # Hidden and shown again, and given the focus back (there is no window
    # manager to minimise and restore it).
    window=$(DISPLAY=:$n xdotool search --name KELO | head -1)
    DISPLAY=:$n xdotool windowunmap "$window" sleep 0.2 windowmap "$window" sleep 0.3 \
      windowfocus "$window" sleep 0.3 || failed=1
  fi
  if ! kill -0 "$program" 2>/dev/null; then
    echo "the program died after $i resizes" | tee -a "$out/checks.txt"
    failed=1
    break
  fi
done
if kill -0 "$program" 2>/dev/null; then
  # The focus back (a hidden window may have lost it, and a program without
  # it draws no new frames), and one resize more to draw at the last size.
  DISPLAY=:$n xdotool windowfocus "$(DISPLAY=:$n xdotool search --name KELO | head -1)" sleep 0.5 || failed=1
  x --resize 800x480 --sleep 1000 --resize 480x800 --sleep 3000 --shot "$out/map-after.png"
  "$bin/xshot" --display :$n --exact "$out/map-after.png" ffffff 5 | tee -a "$out/checks.txt" || failed=1
fi
if grep -q "ERROR: AddressSanitizer\|runtime error:\|WARNING: ThreadSanitizer" "$out/program-output.txt"; then
  echo "the program reported a fault: see program-output.txt" | tee -a "$out/checks.txt"
  failed=1
fi
echo "resize walk: $([ $failed = 0 ] && echo passed || echo FAILED) ($resizes resizes)" | tee -a "$out/checks.txt"
exit $failed
