#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, runs every test; then
# builds the window-free suites under ThreadSanitizer and under AddressSanitizer + UBSan and
# runs them again there.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLO_WERROR=ON
cmake --build "$BUILD"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --no-sandbox}"
ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 600

# The window-free suites (engine, platform core, cores of the rooms, CLI, sandbox) under the
# sanitizers. The trickle test only waits out the request time bound; it runs once, above.
if [ "${TAVLO_SKIP_SANITIZERS:-0}" != 1 ]; then
  for san in TSAN ASAN; do
    dir="$BUILD-$(echo "$san" | tr 'A-Z' 'a-z')"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLO_WERROR=ON \
      -DTAVLO_GUI=OFF -DTAVLO_BENCH=OFF "-DTAVLO_$san=ON"
    cmake --build "$dir"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ASAN_OPTIONS="detect_leaks=1 abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
      ctest --test-dir "$dir" --output-on-failure -j2 --timeout 600 -E 'Trickle'
  done
fi
