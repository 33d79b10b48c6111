#!/usr/bin/env bash
# Sets the machine up, builds the page and the program, and runs it: the window when a
# display is there, otherwise the --serve mode, whose address to open it prints.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -x scripts/setup_frontend.sh ]; then scripts/setup_frontend.sh; fi
scripts/build.sh default
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/default/src/tollivan "$@"
fi
echo "run: no display here; serving the dashboard on 127.0.0.1 instead"
exec build/default/src/tollivan --serve "$@"
