#!/usr/bin/env bash
# The first-run demo: runs the built program on a workspace of its own that holds a copy of
# the substitute backend, so that everything the dashboard does works on a machine with no
# backend, database or object store prepared by hand.
#
# The workspace ($TOLLIVAN_DEMO_DIR, else $XDG_DATA_HOME/tollivan-demo) is made once and kept:
# its backend/.env, with the keys the program generated, survives every later run. The
# dashboard's own boot sequence installs and starts the infrastructure and builds and starts
# the server; meanwhile this script waits for the database the installation creates, fills
# it once with the demo school, and, where MinIO could not be downloaded, starts an
# S3-compatible stand-in on 127.0.0.1:9000.
#
# Usage: scripts/demo.sh [program arguments]   (after scripts/build.sh default)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
program="${TOLLIVAN_PROGRAM:-$repo/build/default/src/tollivan}"
workspace="${TOLLIVAN_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/tollivan-demo}"

mkdir -p "$workspace/backend"
# The sources are refreshed on every run; .env and the built server are not part of them.
cp -R "$repo/tests/fixtures/backend/." "$workspace/backend/"
echo "demo: workspace $workspace"

# Go's build cache needs a home; a root shell without one still builds.
export GOCACHE="${GOCACHE:-$workspace/gocache}"

listening() {  # port: is something listening on 127.0.0.1?
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# MinIO is only started by the program when its download worked; otherwise the stand-in takes
# its port. It goes up before the dashboard's boot sequence looks at the chips, which would
# otherwise find MinIO missing right after the installation and not start the server.
start_stand_in() {
  if listening 9000 || [ -x "$HOME/.local/bin/minio" ]; then return; fi
  mkdir -p "$workspace/s3rver"
  setsid nohup node "$repo/demo/node_modules/s3rver/bin/s3rver.js" -d "$workspace/s3rver" \
    -a 127.0.0.1 -p 9000 --silent >"$workspace/s3rver.log" 2>&1 </dev/null &
  for _ in $(seq 50); do listening 9000 && break; sleep 0.2; done
  echo "demo: MinIO could not be downloaded here; an S3-compatible stand-in (s3rver) now" \
       "listens on 127.0.0.1:9000 (log: $workspace/s3rver.log)"
}

minio_reachable() {
  node -e "fetch('https://dl.min.io/', { method: 'HEAD', signal: AbortSignal.timeout(10000) })
             .then(() => process.exit(0), () => process.exit(1))" 2>/dev/null
}

if [ ! -x "$HOME/.local/bin/minio" ] && ! minio_reachable; then start_stand_in; fi

cd "$workspace"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$program" "$@" &
else
  echo "demo: no display here; serving the dashboard on 127.0.0.1 instead (open the address below)"
  "$program" --serve "$@" &
fi
panel=$!
trap 'kill "$panel" 2>/dev/null || true' INT TERM

helpers() {
  if ! node "$repo/demo/seed.mjs" --env "$workspace/backend/.env" --wait 1800 \
      --password-file "$workspace/demo-admin-password"; then
    echo "demo: the demo data could not be added (see above); the dashboard keeps running"
    return
  fi
  # The installation is through once its database answers: a MinIO download that failed
  # although the address answered leaves the port to the stand-in as well.
  start_stand_in
}
helpers &
helper=$!

status=0
wait "$panel" || status=$?
# The seeding waits up to half an hour for the database: it ends with the dashboard.
pkill -P "$helper" 2>/dev/null || true
kill "$helper" 2>/dev/null || true
exit "$status"
