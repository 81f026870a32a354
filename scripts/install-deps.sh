#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Rimglow need, and only
# those that are missing. Uses sudo when not run as root.
#   scripts/install-deps.sh           the Linux program, its tests and its package
#   scripts/install-deps.sh windows   also the Windows cross-build, Wine for its tests and
#                                     NSIS for its installer (about 1.1 GB more)
#   scripts/install-deps.sh desktops  also headless GNOME (mutter) and KDE Plasma (KWin) with
#                                     their portal backends, for the Wayland capture tests on
#                                     those desktops (about 230 packages more)
#   (the modes combine: scripts/install-deps.sh windows desktops)
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    clang libclang-rt-14-dev clang-format
    qt6-base-dev libgl-dev qt6-translations-l10n
    libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-damage0-dev libxcb-xfixes0-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-qpa-plugins xvfb xauth x11-utils xdotool fonts-dejavu-core fonts-liberation2
    libpipewire-0.3-dev libsystemd-dev qt6-wayland
    sway swaybg xdg-desktop-portal xdg-desktop-portal-wlr pipewire pipewire-bin wireplumber dbus
    grim libwayland-dev wayland-protocols
    dpkg-dev desktop-file-utils appstream lintian
)
if [[ " $* " == *" windows "* ]]; then
    # MinGW-w64 with POSIX threads; GoogleTest's sources, built with it; Wine (64-bit, with
    # its fonts) to run the tests and the program; NSIS for the installer.
    packages+=(g++-mingw-w64-x86-64-posix googletest wine wine64 fonts-wine nsis)
fi
if [[ " $* " == *" desktops "* ]]; then
    # GNOME: plain mutter (no gnome-shell) offers the ScreenCast and RemoteDesktop D-Bus APIs
    # the portal backend and the tests use. KDE: KWin and its portal backend, whose share
    # dialog needs qtwayland5 and QML modules that only plasma-workspace and the qml-module-*
    # packages bring; plasma-wayland-protocols for KWin's fake-input protocol in the tests;
    # glib-compile-schemas for the GNOME test desktop's settings.
    packages+=(
        mutter xdg-desktop-portal-gnome libglib2.0-bin
        kwin-wayland xdg-desktop-portal-kde qtwayland5 plasma-workspace plasma-wayland-protocols
        qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-layouts
        qml-module-qtquick-controls2 qml-module-qtgraphicaleffects qml-module-org-kde-kirigami2
        qml-module-org-kde-pipewire
    )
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
