#!/usr/bin/env bash
# Installs the npm packages of one folder of the repository (frontend, demo) when they are
# missing or its lock file has changed since the last install.
# Usage: scripts/npm_ci.sh FOLDER
set -euo pipefail
cd "$(dirname "$0")/../$1"

stamp=node_modules/.package-lock.sha256
want="$(sha256sum package-lock.json | cut -d' ' -f1)"
if [ ! -d node_modules ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  echo "npm ci in $1"
  npm ci --no-audit --no-fund
  echo "$want" > "$stamp"
fi
