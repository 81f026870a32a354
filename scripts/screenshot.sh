#!/usr/bin/env bash
# Takes the README's pictures:
#   docs/screenshot.png  the setup window on a private display whose desktop shows a coloured
#                        picture, so that both previews have something to show;
#   docs/monitor.png     rimglow-monitor in a terminal (xterm), showing what that window sends
#                        once "Verbinden" is pressed (the monitor listens on port 10160, which
#                        must be free);
#   docs/wayland.png     the setup window on a private headless Wayland desktop (sway).
#   RIMGLOW_BUILD_DIR   build folder (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
build=${RIMGLOW_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DRIMGLOW_BUILD_TESTS=ON
cmake --build "$build" --target rimglow rimglow-monitor rimglow_window_helper \
    rimglow_wayland_screenshot
helper="$build/tests/ui/rimglow_window_helper"
mkdir -p docs

# shellcheck source=private-display.sh
source scripts/private-display.sh
"$helper" paint-root
"$build/src/ui/rimglow" &
private_pids+=("$!")
window=$(setup_window_id)
[[ -n "$window" ]] || { echo "the setup window did not appear" >&2; exit 1; }
# Off the screen's centre, so that the centre zone sees the desktop and not the window.
xdotool windowmove --sync "$window" 1040 80
sleep 2  # the colours fade in and the layout diagram is drawn
"$helper" grab "$window" docs/screenshot.png
echo "docs/screenshot.png written"

# The monitor in a terminal with 24-bit colour, at the screen's top left, away from the zones
# that matter; then "Verbinden" (the button's middle, from the window's corner).
xterm -tn xterm-256color -fa 'DejaVu Sans Mono' -fs 11 -geometry 72x7+0+0 -title rimglow-monitor \
    -e env COLORTERM=truecolor "$build/tools/monitor/rimglow-monitor" &
private_pids+=("$!")
terminal=$(timeout 30 xdotool search --sync --onlyvisible --name '^rimglow-monitor$' | head -n 1)
[[ -n "$terminal" ]] || { echo "the terminal did not appear" >&2; exit 1; }
sleep 1
xdotool mousemove --sync $((1040 + 504 + 8 + 136)) $((80 + 400 + 64 + 12)) click 1
sleep 3  # connected, and the colours have faded in
"$helper" grab "$terminal" docs/monitor.png
echo "docs/monitor.png written"

"$build/tests/ui/rimglow_wayland_screenshot" "$build/src/ui/rimglow" docs/wayland.png
echo "docs/wayland.png written"
