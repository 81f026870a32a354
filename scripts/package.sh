#!/usr/bin/env bash
# Builds the Debian package of Rimglow with CPack, from the same install rules as
# `cmake --install`, and prints its path.
#   RIMGLOW_PACKAGE_DIR         build folder (default: build-package)
#   CMAKE_BUILD_PARALLEL_LEVEL  how many compilers run at once (default: one per core)
# Needs dpkg-dev (dpkg-buildflags, and dpkg-shlibdeps for the package's dependencies).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${RIMGLOW_PACKAGE_DIR:-build-package}

# Debian's own flags for packaged programs: stack protector, fortified C library calls,
# read-only relocations and immediate binding. Passed on the command line, not through the
# environment, so that they also hold in a build folder that is configured already.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DRIMGLOW_BUILD_UI=ON -DRIMGLOW_BUILD_TESTS=OFF -DRIMGLOW_BUILD_BENCH=OFF \
    -DRIMGLOW_BUILD_FUZZ=OFF -DRIMGLOW_SANITIZE=OFF
cmake --build "$build"

rm -f "$build"/rimglow_*.deb
(cd "$build" && cpack -G DEB)

shopt -s nullglob
debs=("$build"/rimglow_*.deb)
if ((${#debs[@]} != 1)); then
    echo "package.sh: expected one rimglow_*.deb in $build, found ${#debs[@]}" >&2
    exit 1
fi
echo "Package: ${debs[0]}"
