#!/usr/bin/env bash
# CPU use of the Windows program under Wine (information only: Wine's GDI and window system
# are not Windows'). On a private 1920 x 1080 Xvfb with a fresh Wine prefix, at the designed
# setup (fading on): the program's CPU time over RIMGLOW_SECONDS (default 20), with the Wine
# server's and the X server's, beside the same figures in the same run for a program that
# only runs the two timers (rimglow_timer_floor). Prints percent of one core and the time
# per sampling tick (100 ms).
#   RIMGLOW_WINDOWS_BUILD_DIR  build folder (default: build-windows, built if needed)
#   RIMGLOW_REPEATS            rounds of all figures (default 1), the programs taking turns
#   RIMGLOW_WINDOWS_COMPARE    another rimglow.exe (an older version) measured in each round too
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${RIMGLOW_WINDOWS_BUILD_DIR:-build-windows}
seconds=${RIMGLOW_SECONDS:-20}
repeats=${RIMGLOW_REPEATS:-1}
compare=${RIMGLOW_WINDOWS_COMPARE:-}

scripts/install-deps.sh windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
cmake --build "$build" --target rimglow rimglow_timer_floor

# shellcheck source=wine-session.sh
source scripts/wine-session.sh

ticks_per_second=$(getconf CLK_TCK)
# CPU time of a process so far, in clock ticks (user + system).
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
wineserver_pid=$(pgrep -n -x wineserver64 || pgrep -n -x wineserver)

# measure <name> <command...>: starts the command, lets it settle for 3 s, then reads the CPU
# time of it, the Wine server and Xvfb over the measured seconds, and ends it.
measure() {
    local name=$1
    shift
    "$@" >>"$log" 2>&1 &
    local pid=$!
    sleep 3
    local p0 w0 x0 p1 w1 x1
    p0=$(cpu "$pid") w0=$(cpu "$wineserver_pid") x0=$(cpu "$xvfb_pid")
    sleep "$seconds"
    p1=$(cpu "$pid") w1=$(cpu "$wineserver_pid") x1=$(cpu "$xvfb_pid")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v n="$name" -v p=$((p1 - p0)) -v w=$((w1 - w0)) -v x=$((x1 - x0)) \
        -v hz="$ticks_per_second" -v s="$seconds" 'BEGIN {
        total = (p + w + x) / hz
        printf "%-22s program %5.1f %%  wineserver %5.1f %%  Xvfb %5.1f %%  all %5.1f %% of a core, %6.2f ms per sampling tick\n",
               n, 100 * p / hz / s, 100 * w / hz / s, 100 * x / hz / s, 100 * total / s, 1000 * total / (s * 10)
    }'
}

for ((r = 0; r < repeats; r++)); do
    measure "timers only (floor)" wine "$build/tests/ui/win32/rimglow_timer_floor.exe" $((seconds + 10))
    measure "rimglow.exe" wine "$build/src/ui/rimglow.exe"
    if [[ -n "$compare" ]]; then
        measure "compared rimglow.exe" wine "$compare"
    fi
done
