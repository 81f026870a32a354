#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64 and runs its tests under Wine, headless: a
# fresh Wine prefix and a private Xvfb for this run. Everything it starts (Xvfb, the Wine
# server and Wine's own processes) is ended again on the way out, also after a failure.
#   RIMGLOW_WINDOWS_BUILD_DIR  build folder (default: build-windows)
#   RIMGLOW_CMAKE_ARGS         extra CMake arguments (CI adds -DRIMGLOW_WERROR=ON)
#   RIMGLOW_KEEP_WINE_PREFIX   set to 1 to keep the Wine prefix (about 700 MB) for a look
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh windows

build=${RIMGLOW_WINDOWS_BUILD_DIR:-build-windows}
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    ${RIMGLOW_CMAKE_ARGS:-}
cmake --build "$build" --parallel

# Wine's settings for this run only. No debug output; no prompts for Mono and Gecko, which
# nothing here needs. German, as the program is: the message boxes' buttons follow it, and
# the ANSI code page is Windows-1252 as on a German or English Windows.
export WINEPREFIX="$root/$build/wine-prefix"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=de_DE.UTF-8

xvfb_pid=
wine_started=
cleanup() {
    if [[ -n $wine_started ]]; then
        wineserver -k 2>/dev/null || true  # ends the server and every Wine process it serves
    fi
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    if [[ ${RIMGLOW_KEEP_WINE_PREFIX:-} != 1 ]]; then
        rm -rf "$WINEPREFIX"
    fi
}
trap cleanup EXIT

# A private X server on a free display number; 1920 x 1080, the screen of the worked zone
# examples. Wine's desktop is its root window.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $display_file ]] && break
    sleep 0.05
done
[[ -s $display_file ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"
rm -f "$display_file"

# A fresh prefix. Wine's output goes to files: a server it starts would keep a pipe open.
log="$root/$build/wine.log"
rm -rf "$WINEPREFIX"
wine_started=1
wine wineboot -i >"$log" 2>&1
wineserver -w
# Without a window manager Wine waits two seconds whenever a window is hidden or destroyed,
# unless its windows are unmanaged.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >>"$log" 2>&1
# Debian's Wine does not find its own fonts: copy them to where it looks.
cp /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon "$WINEPREFIX/drive_c/windows/Fonts/"
wineserver -k
wineserver -w

# One Wine server for the whole run: without it every test waits for a server of its own to
# let go of its output. Once it is persistent, "wineserver -w" would never return.
wineserver -p
wine wineboot >>"$log" 2>&1

ctest --test-dir "$build" --no-tests=error --output-on-failure --parallel "$(nproc)" --timeout 300

# The window once more on a screen of 144 dots per inch (150 %): every control where the
# layout puts it, scaled, and the keyboard order unchanged. Wine reads the setting when its
# server starts.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >>"$log" 2>&1
wineserver -k
wineserver -p
wine wineboot >>"$log" 2>&1
ctest --test-dir "$build" --no-tests=error --output-on-failure --timeout 300 \
    -R '^Win32Window\.(EveryControlStandsWhereTheLayoutTablesPutIt|TheTabKeyVisitsTheControlsInTheDesignedOrder)$'
