#!/usr/bin/env bash
# Installs the front end's npm packages when needed, then builds frontend/dist, which the
# program embeds.
set -euo pipefail
"$(dirname "$0")/npm_ci.sh" frontend
cd "$(dirname "$0")/../frontend"
npm run build
