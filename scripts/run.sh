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
# The compiler and the core's libraries first (with Debian's Node.js where there is none):
# the core then compiles while apt installs the window's libraries, the fonts and Go, and
# Node.js of the page's version is fetched and the page built beside them. The program, which
# carries the page and the window, is linked once all of them are there. Only the program:
# the tests and benchmarks are the test command's to build.
scripts/setup.sh --core
page_log="$(mktemp)"
core_log="$(mktemp)"
trap 'rm -f "$page_log" "$core_log"' EXIT
(scripts/setup_node.sh && scripts/setup_frontend.sh && scripts/setup_demo.sh) >"$page_log" 2>&1 &
page=$!
scripts/build.sh default tollivan_core >"$core_log" 2>&1 &
core=$!
setup_status=0
scripts/setup.sh || setup_status=$?
core_status=0
wait "$core" || core_status=$?
cat "$core_log"
page_status=0
wait "$page" || page_status=$?
if [ "$page_status" -ne 0 ]; then
  cat "$page_log"
  echo "run: the page could not be built" >&2
  exit 1
fi
grep -E '^(setup_node|npm ci in)' "$page_log" || true
if [ "$setup_status" -ne 0 ]; then exit "$setup_status"; fi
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
