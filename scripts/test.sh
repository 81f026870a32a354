#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests: the Linux build, then the
# Windows cross-build under Wine (scripts/test-windows.sh). Tests that need a display start
# their own Xvfb, so this works headless.
#   RIMGLOW_BUILD_DIR           build folder (default: build)
#   RIMGLOW_CMAKE_ARGS          extra CMake arguments (CI adds -DRIMGLOW_WERROR=ON)
#   RIMGLOW_WINDOWS_CMAKE_ARGS  extra CMake arguments of the Windows build
#   RIMGLOW_SKIP_WINDOWS        set to 1 to leave the Windows build out
#   CMAKE_BUILD_PARALLEL_LEVEL  how many compilers run at once (default: one per core)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test

build=${RIMGLOW_BUILD_DIR:-build}
# The tests on, also in a build folder that scripts/run.sh made for the program alone.
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DRIMGLOW_BUILD_TESTS=ON -DRIMGLOW_BUILD_BENCH=ON \
    ${RIMGLOW_CMAKE_ARGS:-}
cmake --build "$build"
ctest --test-dir "$build" --no-tests=error --output-on-failure --parallel "$(nproc)" --timeout 300

if [[ ${RIMGLOW_SKIP_WINDOWS:-} != 1 ]]; then
    windows_args=${RIMGLOW_WINDOWS_CMAKE_ARGS:-}
    # The Windows program's pictures come from this build's drawing code: its tool saves the
    # Windows build a build of its own.
    tool="$PWD/$build/src/ui/rimglow-win32-resources"
    if [[ -x $tool ]]; then
        windows_args+=" -DRIMGLOW_WIN32_RESOURCE_TOOL=$tool"
    fi
    RIMGLOW_CMAKE_ARGS=$windows_args scripts/test-windows.sh
fi
