#!/usr/bin/env bash
# Installs the Debian packages the project needs: to build and run the program, and with
# --tests also what the test suites and checks need (sanitizer and fuzzing compilers, a
# browser, Xvfb and a window manager, PostgreSQL for the database tests, ...). With --core,
# only what compiling the program's core needs, and no Node.js of the page's version: the run
# command compiles the core while the window's libraries, the fonts and Go are still being
# installed.
# Safe to run again: apt-get skips what is already there.
# Usage: scripts/setup.sh [--core | --tests]
set -euo pipefail

# What compiling the core needs: the compiler and build tools, and the libraries it uses
# (GLib's GIO among them, which the build looks for when it is configured).
CORE_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache ca-certificates git file
  libgtest-dev libgmock-dev
  nlohmann-json3-dev libfmt-dev libcpp-httplib-dev libssl-dev
  libpq-dev libcrypt-dev libcurl4-openssl-dev libglib2.0-dev
)
# The rest of what building and running the program needs. PostgreSQL, Redis and MinIO are
# not here: the program installs them itself, as it does on a school's PC.
PACKAGES=(
  "${CORE_PACKAGES[@]}"
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  fonts-nanum fonts-noto-color-emoji
)
TEST_PACKAGES=(
  clang-16 libclang-rt-16-dev clang-format golang-go
  postgresql postgresql-common postgresql-client
  chromium xvfb xauth dbus-x11 x11-utils imagemagick
  openbox xdotool python3-dbusmock libxml2-utils webkit2gtk-driver
)
stage="${1:-}"
case "$stage" in
  --core)
    PACKAGES=("${CORE_PACKAGES[@]}")
    # Debian's Node.js only fetches the newer one the page needs (scripts/setup_node.sh, which
    # the caller runs beside the compilation): in this installation it costs no apt run of
    # its own.
    if ! command -v node >/dev/null; then PACKAGES+=(nodejs); fi
    ;;
  --tests) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  "") ;;
  *) echo "usage: scripts/setup.sh [--core | --tests]" >&2; exit 2 ;;
esac

# The backend's go.mod asks for a newer Go than Debian 12's own; bookworm-backports has it.
BACKPORTS_LIST=/etc/apt/sources.list.d/bookworm-backports.list
BACKPORTS_GO=golang-1.23-go

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# The program's own installations may hold dpkg's lock meanwhile: wait for it.
APT=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Go builds the backend, which the program does once it runs: the core compiles without it.
if [ "$stage" != --core ] &&
  ! dpkg-query -W -f='${Status}' "$BACKPORTS_GO" 2>/dev/null | grep -q "install ok installed"; then
  if [ ! -f "$BACKPORTS_LIST" ]; then
    echo "deb http://deb.debian.org/debian bookworm-backports main" | $SUDO tee "$BACKPORTS_LIST" >/dev/null
  fi
  missing+=("$BACKPORTS_GO/bookworm-backports")
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO "${APT[@]}" update -qq
  $SUDO "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: every package is installed"
fi

if [ "$stage" != --core ]; then "$(dirname "$0")/setup_node.sh"; fi
