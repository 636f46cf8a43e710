#!/usr/bin/env bash
# Builds the Debian package (tavlo_VERSION_ARCH.deb in BUILD/package/) and runs lintian on
# it: errors fail the script, warnings and notes are printed. Install it with
#   sudo apt-get install ./build/package/tavlo_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD"
rm -f "$BUILD"/package/tavlo_*.deb
(cd "$BUILD" && cpack -G DEB)
deb=$(ls "$BUILD"/package/tavlo_*.deb)
echo "package.sh: $deb"
# --fail-on error: warnings are reported, not failures.
lintian --fail-on error --display-info --info "$deb"
