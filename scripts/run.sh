#!/usr/bin/env bash
# Installs what building and running need (not the tests' tools: scripts/test.sh adds those),
# builds Rimglow in ./build and starts it on your desktop (X11 or Wayland).
#   RIMGLOW_BUILD_DIR           build folder (default: build)
#   CMAKE_BUILD_PARALLEL_LEVEL  how many compilers run at once (default: one per core)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "Rimglow needs a desktop session, and neither WAYLAND_DISPLAY nor DISPLAY is set." >&2
    echo "Start this script from a terminal of your desktop session, or name the display," >&2
    echo "for example: DISPLAY=:0 scripts/run.sh" >&2
    exit 1
fi

scripts/install-deps.sh run

build=${RIMGLOW_BUILD_DIR:-build}
configure=()
if [[ ! -f $build/CMakeCache.txt ]]; then
    # A new build folder builds the program only; scripts/test.sh turns the tests on in it.
    configure=(-DRIMGLOW_BUILD_TESTS=OFF -DRIMGLOW_BUILD_BENCH=OFF)
fi
cmake -S . -B "$build" -G Ninja "${configure[@]}"
cmake --build "$build" --target rimglow rimglow-monitor
exec "$build/src/ui/rimglow"
