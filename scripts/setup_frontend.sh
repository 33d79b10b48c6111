#!/usr/bin/env bash
# Installs the front end's npm packages when they are missing or the lock file has
# changed since the last install, then builds frontend/dist, which the program embeds.
set -euo pipefail
cd "$(dirname "$0")/../frontend"

stamp=node_modules/.package-lock.sha256
want="$(sha256sum package-lock.json | cut -d' ' -f1)"
if [ ! -d node_modules ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  echo "setup_frontend: npm ci"
  npm ci --no-audit --no-fund
  echo "$want" > "$stamp"
fi

npm run build
