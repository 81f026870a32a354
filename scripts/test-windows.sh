#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64 and runs its tests under Wine, headless: a
# fresh Wine prefix and a private Xvfb for this run. Everything it starts (Xvfb, the Wine
# server and Wine's own processes) is ended again on the way out, also after a failure.
#   RIMGLOW_WINDOWS_BUILD_DIR  build folder (default: build-windows)
#   RIMGLOW_CMAKE_ARGS         extra CMake arguments (CI adds -DRIMGLOW_WERROR=ON)
#   RIMGLOW_KEEP_WINE_PREFIX   set to 1 to keep the Wine prefix (about 700 MB) for a look
#   CMAKE_BUILD_PARALLEL_LEVEL how many compilers run at once (default: one per core)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh windows

build=${RIMGLOW_WINDOWS_BUILD_DIR:-build-windows}
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    ${RIMGLOW_CMAKE_ARGS:-}
cmake --build "$build"

# A private Xvfb and a fresh Wine prefix with one persistent Wine server; all of it ends
# with this script.
# shellcheck source=wine-session.sh
source scripts/wine-session.sh

# Every test runs once: a test program that Wine ended at once, without a line of output,
# was Wine without its preloader (scripts/install-deps.sh says why), not the program.
ctest --test-dir "$build" --no-tests=error --output-on-failure --parallel "$(nproc)" --timeout 300

# The window once more on a screen of 144 dots per inch (150 %): every control where the
# layout puts it, scaled, and the keyboard order unchanged. Wine reads the setting when its
# server starts.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >>"$log" 2>&1
wineserver -k
wineserver -p
wine wineboot >>"$log" 2>&1
ctest --test-dir "$build" --no-tests=error --output-on-failure --timeout 300 \
    -R '^(SetupViewContract\.EveryControlStandsWhereTheLayoutTablesPutIt<.*Win32.*>|Win32Window\.(EveryControlIsMadeAsItsWin32ClassWithItsCaptionAndId|TheTabKeyVisitsTheControlsInTheDesignedOrder))$'
