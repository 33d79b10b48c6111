#!/usr/bin/env bash
# Builds the program and makes its Debian package, build/default/tollivan_<version>_amd64.deb.
# With --version V (e.g. 1.0.15) the program is built as that version in build/package-V, for
# publishing the next release.
set -euo pipefail
cd "$(dirname "$0")/.."
version=""
if [ "${1:-}" = "--version" ]; then version="$2"; fi
scripts/setup.sh
scripts/setup_frontend.sh
if [ -z "$version" ]; then
  scripts/build.sh default tollivan install-update
  cd build/default
else
  dir="build/package-$version"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLLIVAN_VERSION="$version" \
    -DTOLLIVAN_BUILD_TESTS=OFF -DTOLLIVAN_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" --target tollivan install-update
  cd "$dir"
fi
cpack -G DEB >/dev/null
ls -1 "$PWD"/tollivan_*_amd64.deb
