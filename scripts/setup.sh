#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-webengine-dev qt6-image-formats-plugins
  libcurl4-openssl-dev libicu-dev libsqlite3-dev
  libcpp-httplib-dev libssl-dev zlib1g-dev openssl curl
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev
  libx11-dev xvfb x11-utils xdotool openbox fonts-noto-cjk imagemagick librsvg2-bin qt6-translations-l10n
  clang libclang-rt-14-dev
  qtkeychain-qt6-dev dbus-bin dbus-daemon gnome-keyring
  libtorrent-rasterbar-dev libboost-system-dev ffmpeg
  desktop-file-utils appstream man-db dpkg-dev file lintian
  libmpv-dev libgl1-mesa-dri pulseaudio pulseaudio-utils
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
