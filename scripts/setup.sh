#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang-format ca-certificates git file
  clang-16 libclang-rt-16-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libfmt-dev libcpp-httplib-dev libssl-dev
  libpq-dev libcrypt-dev libcurl4-openssl-dev postgresql postgresql-common postgresql-client
  golang-go chromium
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  xvfb xauth dbus-x11 x11-utils imagemagick fonts-noto-cjk fonts-noto-color-emoji
  openbox xdotool python3-dbusmock libxml2-utils webkit2gtk-driver
)

# The backend's go.mod asks for a newer Go than Debian 12's own; bookworm-backports has it.
BACKPORTS_LIST=/etc/apt/sources.list.d/bookworm-backports.list
BACKPORTS_GO=golang-1.23-go

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: every package is installed"
fi

if ! dpkg-query -W -f='${Status}' "$BACKPORTS_GO" 2>/dev/null | grep -q "install ok installed"; then
  echo "setup: installing $BACKPORTS_GO from bookworm-backports"
  if [ ! -f "$BACKPORTS_LIST" ]; then
    echo "deb http://deb.debian.org/debian bookworm-backports main" | $SUDO tee "$BACKPORTS_LIST" >/dev/null
  fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -t bookworm-backports "$BACKPORTS_GO"
fi

"$(dirname "$0")/setup_node.sh"
