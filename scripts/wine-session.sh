# Sourced by the Windows test and measurement scripts, with $root (the source folder) and
# $build (the Windows build folder, relative to it) set: starts a private Xvfb (1920 x 1080)
# and a fresh Wine prefix in $build/wine-prefix with one persistent Wine server, exports
# DISPLAY and Wine's variables, and ends everything it started when the script ends (the
# prefix goes too, unless RIMGLOW_KEEP_WINE_PREFIX=1). Wine's own output goes to
# $build/wine.log ($log).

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
