#!/usr/bin/env bash
# The core, the platform choice and their tests built without any screen backend of the
# desktop (X11 off, Wayland off) on a machine without the XCB headers. Runs as root inside a private mount namespace (unshare --mount): an empty
# folder hides /usr/include/xcb and pkg-config looks nowhere, for this script alone.
set -euo pipefail
cd "$(dirname "$0")/.."

empty=$(mktemp -d)
mount --bind "$empty" /usr/include/xcb
export PKG_CONFIG_LIBDIR=$empty

# What follows proves something only if XCB is really out of reach.
if echo '#include <xcb/xcb.h>' | c++ -x c++ -fsyntax-only - 2>/dev/null; then
    echo "The XCB headers are still visible" >&2
    exit 1
fi
if pkg-config --exists xcb; then
    echo "pkg-config still finds xcb" >&2
    exit 1
fi

build=${RIMGLOW_BUILD_DIR:-build-without-x11}
cmake --fresh -S . -B "$build" -G Ninja -DRIMGLOW_WERROR=ON -DRIMGLOW_WITH_X11=OFF \
    -DRIMGLOW_WITH_WAYLAND=OFF -DRIMGLOW_BUILD_UI=OFF -DRIMGLOW_BUILD_BENCH=OFF
cmake --build "$build"
ctest --test-dir "$build" --no-tests=error --output-on-failure --parallel "$(nproc)" --timeout 300
