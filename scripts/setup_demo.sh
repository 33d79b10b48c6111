#!/usr/bin/env bash
# Installs the demo's npm packages: the seeder's database client and bcrypt, the MinIO stand-in.
set -euo pipefail
"$(dirname "$0")/npm_ci.sh" demo
