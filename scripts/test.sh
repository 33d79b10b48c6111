#!/usr/bin/env bash
# Sets the machine up, builds every configuration and runs every test suite: the page's
# unit and end-to-end tests, then the C++ suites under AddressSanitizer with
# UndefinedBehaviorSanitizer, under ThreadSanitizer, and optimised, then a short run of
# every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/setup_frontend.sh
scripts/setup_demo.sh

# Go's build cache needs a home; keep it out of the user's.
export GOCACHE="${GOCACHE:-$PWD/build/gocache}"

for preset in asan tsan default; do
  echo "=== build: $preset"
  scripts/build.sh "$preset"
done

status=0
echo "=== tests: frontend"
(cd frontend && npm test &&
  TOLLIVAN_BIN="$PWD/../build/default/src/tollivan" \
  TOLLIVAN_AUTOMATION_BIN="$PWD/../build/default/tests/tollivan-automation-test" npm run e2e) || status=1

jobs="$(nproc)"
for preset in asan tsan default; do
  echo "=== tests: $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done

echo "=== fuzz: every target for 10 s"
scripts/fuzz.sh 10 || status=1
exit "$status"
