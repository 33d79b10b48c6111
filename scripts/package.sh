#!/usr/bin/env bash
# Builds the program and makes its Debian package, build/default/tollivan_<version>_amd64.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/setup_frontend.sh
scripts/build.sh default
cd build/default
cpack -G DEB
ls -1 "$PWD"/tollivan_*.deb
