#!/usr/bin/env bash
# Cross-builds the core, the toolkit-free setup form and their tests for 64-bit ARM Linux
# with Debian's cross compiler and runs the tests under qemu's user-mode emulation, the
# exhaustive colour tests included. There, long double is IEEE binary128, so the colour model
# runs on the engine's software extended type: this run is what shows it exact.
#   RIMGLOW_AARCH64_BUILD_DIR  build folder (default: build-aarch64)
#   RIMGLOW_CMAKE_ARGS         extra CMake arguments (CI adds -DRIMGLOW_WERROR=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh arm64

build=${RIMGLOW_AARCH64_BUILD_DIR:-build-aarch64}
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DRIMGLOW_WITH_X11=OFF -DRIMGLOW_WITH_WAYLAND=OFF -DRIMGLOW_BUILD_UI=OFF \
    -DRIMGLOW_BUILD_BENCH=OFF ${RIMGLOW_CMAKE_ARGS:-}
cmake --build "$build"

# The tests prove something about ARM only if they are ARM programs.
if ! readelf -h "$build/tests/engine/engine_test" | grep -q 'Machine:.*AArch64'; then
    echo "$build/tests/engine/engine_test is not a 64-bit ARM program" >&2
    exit 1
fi

# Two kinds of test need more than user-mode emulation gives, and run in the native builds
# only: the monitor program's tests start the ARM monitor as a child process, which the host
# cannot run without a binfmt registration; and one connection test counts the TCP segments
# that arrive (TCP_INFO), which qemu reports as none. Emulated, the exhaustive colour test
# takes some minutes; the timeout leaves room for a loaded machine.
ctest --test-dir "$build" --no-tests=error --output-on-failure --parallel "$(nproc)" --timeout 1200 \
    -E '^(MonitorProgram\.|SocketConnection\.SeparateFormFrameTravelsAsOnePacket$)'
