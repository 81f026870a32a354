#!/usr/bin/env bash
# Installs the Debian 12 packages that Rimglow needs for one purpose, and only those that are
# missing. Uses sudo when not run as root.
#   scripts/install-deps.sh [run]    build the program and the monitor and run them (run.sh)
#   scripts/install-deps.sh test     also the tests, the checks and the Debian package, with
#                                    headless GNOME and KDE Plasma for the Wayland tests on
#                                    those desktops (about 440 packages more; test.sh)
#   scripts/install-deps.sh windows  also the Windows cross-build, Wine for its tests and NSIS
#                                    for its installer (about 1.1 GB more; test-windows.sh, CI)
#   scripts/install-deps.sh arm64    also the cross compiler for 64-bit ARM Linux and qemu to
#                                    run its tests (about 600 MB more; test-aarch64.sh, CI)
#   scripts/install-deps.sh --list MODE   prints the packages of a mode instead
# The groups below are read by their names (declare -n), which shellcheck cannot follow.
# shellcheck disable=SC2034
set -euo pipefail

# The packages of each group. A mode installs its own group and those it builds on (see
# `groups_of` below); a new purpose is a new group and a line there.
group_run=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev qt6-translations-l10n qt6-wayland fonts-liberation2
    libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-damage0-dev libxcb-xfixes0-dev
    libpipewire-0.3-dev libsystemd-dev
)
group_test=(
    git clang libclang-rt-14-dev clang-format
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-qpa-plugins xvfb xauth x11-utils xdotool fonts-dejavu-core xterm
    sway swaybg xdg-desktop-portal xdg-desktop-portal-wlr pipewire pipewire-bin wireplumber dbus
    grim libwayland-dev wayland-protocols
    dpkg-dev desktop-file-utils appstream lintian
    # scripts/measure.sh: a window manager, to minimise the window under measurement
    openbox
)
# MinGW-w64 with POSIX threads; GoogleTest's sources, built with it; Wine (64-bit, with its
# fonts) to run the tests and the program; NSIS for the installer; Python-Markdown for the
# guide as a web page. Wine's preloader, which Debian packs apart and does not install with
# wine64: without it Wine reserves its fixed addresses only after the libraries have been
# placed at random ones, and now and then a program ends at once with exit code 1 (shared user
# data at 0x7ffe0000 already taken, "failed to map the shared user data: c0000018").
group_windows=(g++-mingw-w64-x86-64-posix googletest wine wine64 wine64-preloader fonts-wine nsis
    python3-markdown)
# The cross compiler for 64-bit ARM Linux; GoogleTest's sources, built with it; qemu's
# user-mode emulation to run the tests.
group_arm64=(g++-aarch64-linux-gnu googletest qemu-user-static)
# GNOME: plain mutter (no gnome-shell) offers the ScreenCast and RemoteDesktop D-Bus APIs that
# the portal backend and the tests use. KDE: KWin and its portal backend, whose share dialog
# needs qtwayland5 and QML modules that only plasma-workspace and the qml-module-* packages
# bring; plasma-wayland-protocols for KWin's fake-input protocol in the tests;
# glib-compile-schemas for the GNOME test desktop's settings.
group_desktops=(
    mutter xdg-desktop-portal-gnome libglib2.0-bin
    kwin-wayland xdg-desktop-portal-kde qtwayland5 plasma-workspace plasma-wayland-protocols
    qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-layouts
    qml-module-qtquick-controls2 qml-module-qtgraphicaleffects qml-module-org-kde-kirigami2
    qml-module-org-kde-pipewire
)

groups_of() {
    case $1 in
        run) echo run ;;
        test) echo run test desktops ;;
        windows) echo run test desktops windows ;;
        arm64) echo run arm64 ;;
        *) return 1 ;;
    esac
}

list=0
if [[ ${1:-} == --list ]]; then
    list=1
    shift
fi
mode=${1:-run}
if ! groups=$(groups_of "$mode"); then
    echo "install-deps.sh: unknown mode '$mode' (run, test, windows or arm64)" >&2
    exit 2
fi
packages=()
for group in $groups; do
    declare -n members="group_$group"
    packages+=("${members[@]}")
    unset -n members
done
if ((list)); then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them as root (apt-get install ...), or install sudo, then run this again." >&2
        exit 1
    fi
    sudo=(sudo)
fi
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
