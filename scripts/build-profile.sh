#!/bin/bash
# Builds the test build from scratch (no compiler cache) with every compile
# and link command timed, and prints where the CPU time goes: by kind of
# command and by target (library or test program), in CPU seconds
# (user + system). The build's total, moc runs included, comes last.
#   scripts/build-profile.sh [build-dir] [jobs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/profile}
jobs=${2:-${KELO_JOBS:-$(nproc)}}
log=$build/command-times.log
timer=$build/time-command.sh

rm -rf "$build"
mkdir -p "$build"
cat >"$timer" <<'SCRIPT'
#!/bin/bash
# Runs one compile or link command and notes its CPU time and its output.
out=""; prev=""
for a in "$@"; do [ "$prev" = "-o" ] && out=$a; prev=$a; done
exec /usr/bin/time -a -o "$KELO_COMMAND_LOG" -f "%U %S $out" "$@"
SCRIPT
chmod +x "$timer"
export KELO_COMMAND_LOG=$log CCACHE_DISABLE=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELO_SANITIZE=ON -DKELO_BENCH=OFF \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DCMAKE_C_COMPILER_LAUNCHER="$timer" -DCMAKE_CXX_COMPILER_LAUNCHER="$timer" \
  -DCMAKE_C_LINKER_LAUNCHER="$timer" -DCMAKE_CXX_LINKER_LAUNCHER="$timer" "${@:3}" >/dev/null
/usr/bin/time -o "$build/total-time.log" -f "%U %S %e" cmake --build "$build" -j "$jobs" >"$build/build.log"

python3 - "$log" "$build/total-time.log" <<'SCRIPT'
import collections, re, sys
by_target, by_kind = collections.Counter(), collections.Counter()
for line in open(sys.argv[1]):
    parts = line.split(maxsplit=2)
    if len(parts) < 3 or not re.fullmatch(r"[0-9.]+", parts[0]):
        continue  # "Command exited with non-zero status" lines
    cpu, out = float(parts[0]) + float(parts[1]), parts[2].strip()
    m = re.search(r"CMakeFiles/([^/]+)\.dir", out)
    by_target[m.group(1) if m else out.rsplit("/", 1)[-1]] += cpu
    if "cmake_pch" in out:
        by_kind["precompiled headers"] += cpu
    elif "mocs_compilation" in out:
        by_kind["moc output"] += cpu
    elif out.endswith(".o"):
        by_kind["compile"] += cpu
    else:
        by_kind["link"] += cpu
user, system, wall = (float(x) for x in open(sys.argv[2]).read().split())
print("CPU seconds by kind of command:")
for kind, cpu in by_kind.most_common():
    print(f"  {cpu:8.1f}  {kind}")
print("CPU seconds by target:")
for target, cpu in by_target.most_common():
    print(f"  {cpu:8.1f}  {target}")
timed = sum(by_kind.values())
tests = sum(cpu for target, cpu in by_target.items() if target.startswith("test_"))
print(f"test programs: {tests / 60:.1f} CPU-min; libraries and tools: {(timed - tests) / 60:.1f} CPU-min")
print(f"timed commands: {timed / 60:.1f} CPU-min; whole build: {(user + system) / 60:.1f} CPU-min "
      f"(the rest is moc, rcc and CMake's own steps), {wall / 60:.1f} min wall")
SCRIPT
