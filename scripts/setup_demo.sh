#!/usr/bin/env bash
# Installs the demo's npm packages (the seeder's database client and bcrypt, the MinIO
# stand-in) when they are missing or the lock file has changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/../demo"

stamp=node_modules/.package-lock.sha256
want="$(sha256sum package-lock.json | cut -d' ' -f1)"
if [ ! -d node_modules ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  echo "setup_demo: npm ci"
  npm ci --no-audit --no-fund
  echo "$want" > "$stamp"
fi
