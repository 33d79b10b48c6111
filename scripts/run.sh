#!/usr/bin/env bash
# Sets the machine up, builds the page and the program, and runs it: the window when a
# display is there, otherwise the --serve mode, whose address to open it prints.
#
# When the directory this is started from (or one of its three nearest ancestors) holds a
# `backend` tree, the program runs there on it. Otherwise it runs the first-run demo
# (scripts/demo.sh): a workspace of its own with the substitute backend and demo data.
set -euo pipefail
start="$PWD"
cd "$(dirname "$0")/.."
repo="$PWD"
# Node.js first: the page and the demo's npm packages then come from the network and the page
# is built while apt installs the rest and the core compiles; the program, which carries the
# page, is linked once both are there. Only the program: the tests and benchmarks are the test
# command's to build.
scripts/setup_node.sh
page_log="$(mktemp)"
trap 'rm -f "$page_log"' EXIT
(scripts/setup_frontend.sh && scripts/setup_demo.sh) >"$page_log" 2>&1 &
page=$!
scripts/setup.sh
core_status=0
scripts/build.sh default tollivan_core || core_status=$?
if ! wait "$page"; then
  cat "$page_log"
  echo "run: the page could not be built" >&2
  exit 1
fi
grep -E '^(setup_node|npm ci in)' "$page_log" || true
if [ "$core_status" -ne 0 ]; then exit "$core_status"; fi
scripts/build.sh default tollivan

dir="$start"
for _ in 0 1 2 3; do
  if [ -d "$dir/backend" ]; then
    cd "$start"
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      exec "$repo/build/default/src/tollivan" "$@"
    fi
    echo "run: no display here; serving the dashboard on 127.0.0.1 instead"
    exec "$repo/build/default/src/tollivan" --serve "$@"
  fi
  dir="$(dirname "$dir")"
done
exec scripts/demo.sh "$@"
