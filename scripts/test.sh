#!/usr/bin/env bash
# Sets the machine up, builds every configuration and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# Go's build cache needs a home; keep it out of the user's.
export GOCACHE="${GOCACHE:-$PWD/build/gocache}"

jobs="$(nproc)"
status=0
for preset in tsan default; do
  echo "=== build: $preset"
  scripts/build.sh "$preset"
  echo "=== tests: $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit "$status"
