#!/usr/bin/env bash
# The tests of the threaded parts built with Clang under ThreadSanitizer: the Wayland capture
# (the portal's thread, PipeWire's thread and the ticks' thread), the server connection and
# the X11 capture. Only these tests and what they need are built.
#   RIMGLOW_BUILD_DIR   build folder (default: build-tsan)
#   RIMGLOW_CMAKE_ARGS  extra CMake arguments (CI adds -DRIMGLOW_WERROR=ON)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${RIMGLOW_BUILD_DIR:-build-tsan}
targets=(wayland_capture_test wayland_tick_test output_connection_test x11_capture_test)
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_COMPILER=clang -DRIMGLOW_SANITIZE_THREAD=ON -DRIMGLOW_BUILD_BENCH=OFF \
    ${RIMGLOW_CMAKE_ARGS:-}
cmake --build "$build" --target "${targets[@]}"

# halt_on_error: a race fails its test. second_deadlock_stack: both orders of a lock
# inversion in the report.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# Each test folder on its own, so that the other folders' tests (not built here) stay out; a
# folder's targets not built here are listed as "..._NOT_BUILT" and left out too.
for folder in tests/platform/wayland tests/output tests/platform/x11; do
    echo "== ThreadSanitizer: $folder"
    ctest --test-dir "$build/$folder" --no-tests=error --output-on-failure --parallel "$(nproc)" \
        --timeout 300 -E '_NOT_BUILT$'
done
