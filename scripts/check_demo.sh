#!/usr/bin/env bash
# Runs the README's run command twice without a display, as a newcomer on a fresh machine
# would, and checks the demo each time with headless Chromium (demo/check.mjs): every
# infrastructure chip ON, the server RUNNING with an uptime, the demo accounts and documents
# on their pages. The second run must reuse the workspace: the same .env, no second seeding.
# Installs and starts the real infrastructure on this machine (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"
export TOLLIVAN_DEMO_DIR="${TOLLIVAN_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/tollivan-demo}"
logs="$(mktemp -d)"

run_once() {  # n
  local out="$logs/run$1.log"
  # From a directory without a backend tree, so that the run command chooses the demo; in a
  # session of its own, whose process group is ended afterwards.
  (cd / && DISPLAY= WAYLAND_DISPLAY= exec setsid bash -c 'echo $$ >"$0.pid"; exec "$1"' \
      "$out" "$repo/scripts/run.sh" >"$out" 2>&1 </dev/null) &
  local runner=$!
  local url="" begun=$SECONDS
  for _ in $(seq 1800); do
    url="$(grep -oE 'http://127\.0\.0\.1:[0-9]+/#token=[0-9a-f]{64}' "$out" | head -1 || true)"
    [ -n "$url" ] && break
    kill -0 "$runner" 2>/dev/null || break
    sleep 1
  done
  if [ -z "$url" ]; then
    echo "check_demo: run $1 printed no address:"; tail -n 40 "$out"; return 1
  fi
  echo "check_demo: run $1 printed the dashboard's address after $((SECONDS - begun)) s"
  # The browser that checks the pages is not the run command's to install; it comes now, so
  # that the run command's time above is its own.
  if [ ! -x /usr/bin/chromium ]; then
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
      --no-install-recommends chromium >/dev/null
  fi
  local status=0
  node demo/check.mjs --url "$url" --minutes 20 || status=$?
  # Stop the program (and the helpers of its run): the services it started stay, as they would.
  kill -TERM -- "-$(cat "$out.pid")" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  echo "--- run $1 output (addresses left out):"
  grep -vE '#token=' "$out" | grep -E '^(demo|seed|setup|run):' || true
  return "$status"
}

run_once 1
env_before="$(sha256sum "$TOLLIVAN_DEMO_DIR/backend/.env" | cut -d' ' -f1)"
run_once 2
env_after="$(sha256sum "$TOLLIVAN_DEMO_DIR/backend/.env" | cut -d' ' -f1)"
if [ "$env_before" != "$env_after" ]; then
  echo "check_demo: the second run changed backend/.env"; exit 1
fi
if ! grep -q 'already in the database; nothing added' "$logs/run2.log"; then
  echo "check_demo: the second run did not find the demo data in place"; exit 1
fi
echo "check_demo: both runs passed; the workspace and its .env were kept; logs in $logs"
