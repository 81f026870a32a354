#!/usr/bin/env bash
# What CI checks of the Debian package, on the machine it runs on:
#   1. build the package (scripts/package.sh, build folder build-package);
#   2. lintian on the package: no errors and no warnings;
#   3. install it with apt-get, which also brings in its dependencies;
#   4. validate the installed desktop entry and AppStream metadata, and find every file the
#      installation promises;
#   5. start the installed /usr/bin/rimglow under a private Xvfb with a fresh configuration
#      folder, wait for its window, close it the way a window manager's close button does,
#      and check that it ended on its own, with status 0, after writing its store file.
# Installing needs root; sudo is used when not run as root. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-package"
app_id=arpa.home.rimglow
window_title=Rimglow-Setup

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi

fail() {
    echo "package-check: $*" >&2
    exit 1
}

echo "== build the package"
RIMGLOW_PACKAGE_DIR=$build scripts/package.sh
deb=$(echo "$PWD/$build"/rimglow_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

# Qt's German texts come from a package that no library of the program links against.
dpkg-deb -f "$deb" Depends | grep -q -w qt6-translations-l10n ||
    fail "the package does not depend on qt6-translations-l10n"
dpkg-deb -f "$deb" Depends | grep -q -w qt6-wayland ||
    fail "the package does not depend on qt6-wayland (the window on Wayland desktops)"
# On Wayland: WirePlumber (Debian 12's pipewire lacks it) and one of the desktops' portal
# backends.
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == *wireplumber* ]] || fail "the package does not recommend wireplumber"
[[ $recommends == *"xdg-desktop-portal-gnome | xdg-desktop-portal-kde | xdg-desktop-portal-wlr"* ]] ||
    fail "the package does not recommend a portal backend: $recommends"

echo "== lintian"
# Every remaining warning would be a fault of the package; none is accepted.
lintian --fail-on error,warning --display-info "$deb"

echo "== install"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "$deb"

echo "== installed files"
expected=(
    /usr/bin/rimglow
    /usr/bin/rimglow-monitor
    /usr/share/applications/rimglow.desktop
    "/usr/share/metainfo/$app_id.metainfo.xml"
    /usr/share/doc/rimglow/copyright
    /usr/share/doc/rimglow/changelog.gz
    /usr/share/doc/rimglow/README.md
    /usr/share/doc/rimglow/docs/screenshot.png
    /usr/share/doc/rimglow/docs/monitor.png
    /usr/share/doc/rimglow/docs/wayland.png
    /usr/share/man/man1/rimglow.1.gz
)
for size in 16 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/rimglow.png")
done
for file in "${expected[@]}"; do
    [[ -f $file ]] || fail "the package did not install $file"
done
for size in 16 24 32 48 64 128 256; do
    # The PNG header holds width and height as 32-bit big-endian numbers at bytes 16 to 23.
    icon="/usr/share/icons/hicolor/${size}x${size}/apps/rimglow.png"
    dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
    [[ $dims == "${size}x${size}" ]] || fail "$icon is $dims pixels, not ${size}x${size}"
done

echo "== desktop entry"
desktop-file-validate /usr/share/applications/rimglow.desktop
# The desktop lists the running program under its application title; the menu uses the same.
grep -q -x 'Name=VELDRIX Rimglow' /usr/share/applications/rimglow.desktop ||
    fail "the desktop entry's name is not the application title"

echo "== AppStream metadata"
appstreamcli validate --no-net --pedantic --strict "/usr/share/metainfo/$app_id.metainfo.xml"

echo "== start the installed program under Xvfb"
read -r -a xcb_flags <<<"$(pkg-config --cflags --libs xcb)"
c++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -o "$build/close-window" \
    scripts/close-window.cpp "${xcb_flags[@]}"

tmp=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    if [[ -n $app_pid ]] && kill -0 "$app_pid" 2>/dev/null; then
        kill "$app_pid" 2>/dev/null || true
    fi
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

# -displayfd: Xvfb picks a free display number itself and writes it once it accepts clients,
# so this never collides with another X server on the machine.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $tmp/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$tmp/xvfb.log" >&2; fail "Xvfb did not start"; }
    sleep 0.1
done
[[ -s $tmp/display ]] || fail "Xvfb did not report its display"
DISPLAY=":$(cat "$tmp/display")"
export DISPLAY

# A user that has never run the program: every folder it may write to is private to this run.
mkdir -p "$tmp/home" "$tmp/config" "$tmp/cache" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/runtime
store=$XDG_CONFIG_HOME/Orvanta/VELDRIX/Rimglow.reg

show_state() {
    echo "-- program output:" >&2
    cat "$tmp/rimglow.log" >&2 || true
    echo "-- windows on $DISPLAY:" >&2
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        echo "   $w $(xdotool getwindowname "$w" 2>/dev/null)" >&2
    done
}

/usr/bin/rimglow >"$tmp/rimglow.log" 2>&1 &
app_pid=$!

# The splash window comes first; the setup window follows after about a second.
if ! window=$(timeout 60 xdotool search --sync --onlyvisible --name "^$window_title" | head -n 1) ||
    [[ -z $window ]]; then
    show_state
    fail "the window $window_title did not appear within 60 s"
fi
echo "window $window_title is up: $window"

"$build/close-window" "$window"
for _ in $(seq 300); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
    show_state
    fail "the program did not end within 30 s of closing its window"
fi
status=0
wait "$app_pid" || status=$?
app_pid=""
echo "-- program output:"
cat "$tmp/rimglow.log"
((status == 0)) || fail "the program ended with status $status"

[[ -f $store ]] || fail "closing the window did not write $store"
echo "-- $store:"
cat "$store"
grep -q -F 'Windows Registry Editor Version 5.00' "$store" || fail "$store lacks its header line"
grep -q -F '[HKEY_CURRENT_USER\Software\Orvanta\VELDRIX\Rimglow]' "$store" ||
    fail "$store lacks its key line"
# A fresh setup stores all eighteen values; two of them with their defaults.
for name in R G B H S L "Pixels for compensation" "Pixels from frame" Scanwidth \
    "Maximum saturation" Blenddamping "Timer interval" Startchannel "IP Address" "IP Port" \
    "Compensate 4:3 Video" "Compensate 16:9 Video" "Send merged messaged"; do
    grep -q -F "\"$name\"=" "$store" || fail "$store lacks the value \"$name\""
done
grep -q -F '"Startchannel"=dword:00000001' "$store" || fail "$store: wrong first lighting channel"
grep -q -F '"IP Address"="127.0.0.1"' "$store" || fail "$store: wrong server address"

echo "== package check passed"
