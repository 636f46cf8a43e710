#!/usr/bin/env bash
# Installs what is missing, builds the program and the substitute services, starts the
# services unless they already answer, and opens the program on them.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target tavlo tavlo-sandbox

STATE="${XDG_DATA_HOME:-$HOME/.local/share}/tavlo-sandbox"
HOSTS="$STATE/hosts.ini"
mkdir -p "$STATE"
answers() { curl -s -o /dev/null --max-time 2 "http://127.0.0.1:18084/SOFT/Main.html"; }
if ! answers; then
  echo "run.sh: starting tavlo-sandbox (log: $STATE/sandbox.log)"
  nohup "$BUILD/sandbox/tavlo-sandbox" --state-dir "$STATE" --hosts-out "$HOSTS" \
    >"$STATE/sandbox.log" 2>&1 &
  # The first start also makes the films (ffmpeg, a few seconds).
  for _ in $(seq 1 600); do
    answers && break
    sleep 0.1
  done
  answers || { echo "run.sh: tavlo-sandbox did not come up, see $STATE/sandbox.log" >&2; exit 1; }
fi
[ -f "$HOSTS" ] && export TAVLO_HOSTS="$HOSTS"
# Qt WebEngine refuses its own sandbox as root.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox}"
fi
exec "$BUILD/app/tavlo"
