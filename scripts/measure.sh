#!/usr/bin/env bash
# Figures of the running program on a private 1920x1080 display with the designed settings,
# connected to a silent server on loopback, fading on (as every start):
#   - start-up: from starting the process to the visible setup window; 1000 ms of it is the
#     splash window's designed hold after the first show
#   - CPU: the program's and the X server's processor time over RIMGLOW_MEASURE_SECONDS
#     (default 30), as a share of one core
#   - memory: the program's resident set at the end
#   RIMGLOW_BUILD_DIR   build folder (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${RIMGLOW_BUILD_DIR:-build}
seconds=${RIMGLOW_MEASURE_SECONDS:-30}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target rimglow rimglow_window_helper >/dev/null
helper="$build/tests/ui/rimglow_window_helper"

# shellcheck source=private-display.sh
source scripts/private-display.sh
xvfb_pid=${private_pids[0]}
"$helper" paint-root

"$helper" sink 0 >"$private_tmp/sink" &
private_pids+=("$!")
for _ in $(seq 100); do
    grep -q '^port ' "$private_tmp/sink" 2>/dev/null && break
    sleep 0.05
done
port=$(awk '/^port /{print $2; exit}' "$private_tmp/sink")
mkdir -p "$XDG_CONFIG_HOME/Orvanta/VELDRIX"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Orvanta\\VELDRIX\\Rimglow]\r\n"IP Port"=dword:%08x\r\n' \
    "$port" >"$XDG_CONFIG_HOME/Orvanta/VELDRIX/Rimglow.reg"

now_ms() { date +%s%3N; }
start=$(now_ms)
"$build/src/ui/rimglow" &
program=$!
private_pids+=("$program")
window=""
until [[ -n "$window" ]]; do
    window=$(xdotool search --onlyvisible --name '^Rimglow-Setup$' 2>/dev/null | head -n 1 || true)
    (($(now_ms) - start < 30000)) || { echo "the setup window did not appear" >&2; exit 1; }
    [[ -n "$window" ]] || sleep 0.01
done
startup_ms=$(($(now_ms) - start))

# Off the zones, then connect with the mouse as a user does.
xdotool windowmove --sync "$window" 1040 80
xdotool mousemove --sync $((1040 + 648)) $((80 + 476)) click 1
sleep 2

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
program_before=$(ticks "$program")
xvfb_before=$(ticks "$xvfb_pid")
sleep "$seconds"
program_after=$(ticks "$program")
xvfb_after=$(ticks "$xvfb_pid")
rss_kib=$(awk '/^VmRSS:/{print $2}' "/proc/$program/status")

percent() { awk -v t="$1" -v hz="$hz" -v s="$seconds" 'BEGIN{printf "%.2f", 100 * t / hz / s}'; }
program_cpu=$(percent $((program_after - program_before)))
xvfb_cpu=$(percent $((xvfb_after - xvfb_before)))
total_cpu=$(percent $((program_after - program_before + xvfb_after - xvfb_before)))

echo "start-up to the visible window: ${startup_ms} ms (1000 ms of it the splash hold)"
echo "CPU over ${seconds} s, share of one core: rimglow ${program_cpu} %, X server ${xvfb_cpu} %, together ${total_cpu} %"
echo "resident memory of rimglow: $((rss_kib / 1024)) MiB (${rss_kib} KiB)"
