#!/usr/bin/env bash
# Installs what is missing, builds Rimglow in ./build and starts it on your desktop (X11 or
# Wayland).
#   RIMGLOW_BUILD_DIR   build folder (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "Rimglow needs a desktop session, and neither WAYLAND_DISPLAY nor DISPLAY is set." >&2
    echo "Start this script from a terminal of your desktop session, or name the display," >&2
    echo "for example: DISPLAY=:0 scripts/run.sh" >&2
    exit 1
fi

scripts/install-deps.sh

build=${RIMGLOW_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target rimglow rimglow-monitor
exec "$build/src/ui/rimglow"
