#!/usr/bin/env bash
# Configures and builds one preset (default, asan, tsan, fuzz or windows): every target, or
# only the targets named after it. The windows preset first has scripts/setup_windows.sh
# install its cross compiler and build (or find cached) the libraries it links.
# Usage: scripts/build.sh [PRESET] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
shift || true
configure=()
if [ "$preset" = windows ]; then
  deps="$(scripts/setup_windows.sh)"
  configure+=("-DTOLLIVAN_WINDOWS_DEPS=$deps")
fi
cmake --preset "$preset" "${configure[@]}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build --preset "$preset" --target "$@"
else
  cmake --build --preset "$preset"
fi
