#!/usr/bin/env bash
# Time from process start to the page's first bound call, and the memory of the program
# with its WebKit helper processes, for tollivan and for a bare GTK + WebKitGTK window, in
# one run under Xvfb. Usage: bench/window_startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build="$(realpath "${1:-build/default}")"
runs="${2:-5}"
tollivan="$build/src/tollivan"
bare="$build/bench/bench_bare_window"
# Both show the program's diagnostic page, so that what is compared is what the program adds to
# a bare window, not what one page costs over another.
page="$(cd "$(dirname "$0")/.." && pwd)/src/app/pages/check/bridge-check.html"
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

display=":$((100 + RANDOM % 50))"
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1

# A process and its descendants (processes, not threads).
tree_pids() { pstree -pT "$1" | grep -o '([0-9]*)' | tr -d '()'; }

# The proportional memory (PSS: shared pages split between their users) of a process
# and all its descendants, in KiB.
tree_pss() {
  local total=0 pid
  for pid in $(tree_pids "$1"); do
    total=$((total + $(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# Runs one program, prints "<ms to first call> <KiB>".
measure() {
  local log="$work/log" start now pid
  mkdir -p "$work/home/run" && chmod 700 "$work/home/run"
  : >"$log"
  start=$(date +%s%N)
  env DISPLAY="$display" HOME="$work/home" XDG_RUNTIME_DIR="$work/home/run" \
    DBUS_SESSION_BUS_ADDRESS=disabled: TOLLIVAN_BRIDGE_TRACE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 \
    "$@" 2>"$log" >/dev/null &
  pid=$!
  until grep -q '^bridge: ' "$log"; do
    kill -0 "$pid" 2>/dev/null || { echo "$* ended early:" >&2; cat "$log" >&2; exit 1; }
    sleep 0.005
  done
  now=$(date +%s%N)
  sleep 2  # let the helper processes settle before reading their memory
  echo "$(((now - start) / 1000000)) $(tree_pss "$pid")"
  kill -9 $(tree_pids "$pid") 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }

row() {  # name, file of "<ms> <KiB>" lines
  printf '%-9s first call: median %5d ms   memory (PSS): median %6d KiB   (%s runs)\n' "$1" \
    "$(awk '{print $1}' "$2" | median)" "$(awk '{print $2}' "$2" | median)" "$runs"
}

# The two programs take turns, run after run, so that a machine whose load changes during
# the benchmark weighs on both alike.
cd "$work"
: >"$work/bare.txt"
: >"$work/tollivan.txt"
for _ in $(seq "$runs"); do
  measure "$bare" "$page" >>"$work/bare.txt"
  measure "$tollivan" --page /bridge-check.html >>"$work/tollivan.txt"
done
row bare "$work/bare.txt"
row tollivan "$work/tollivan.txt"
