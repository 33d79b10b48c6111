#!/usr/bin/env bash
# Sets the machine up, builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
exec build/default/src/tollivan "$@"
