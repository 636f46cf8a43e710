#!/bin/sh
# Runs a command with a secret service of its own: a private session bus (dbus-run-session)
# on which gnome-keyring's secret service runs with a login keyring, made and unlocked for
# the run in a home folder of the run's own. Nothing of the user's own desktop is touched.
set -eu
home=$(mktemp -d /tmp/tavlo-secret-service-XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/.local/share" \
  dbus-run-session -- sh -c '
    printf "%s" "tavlo-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    TAVLO_SECRET_SERVICE=1 exec "$@"' sh "$@"
