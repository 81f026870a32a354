#!/usr/bin/env bash
# Takes docs/screenshot.png: the setup window on a private display whose desktop shows a
# coloured picture, so that both previews have something to show.
#   RIMGLOW_BUILD_DIR   build folder (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
build=${RIMGLOW_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DRIMGLOW_BUILD_TESTS=ON
cmake --build "$build" --target rimglow rimglow_window_helper
helper="$build/tests/ui/rimglow_window_helper"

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
mkdir -p docs
"$helper" grab "$window" docs/screenshot.png
echo "docs/screenshot.png written"
