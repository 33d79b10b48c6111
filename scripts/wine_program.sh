#!/usr/bin/env bash
# Runs the Windows program under Wine as if it were the Linux one, for the page's end-to-end
# tests: the same arguments, standard streams and working directory. The caller names the
# program (TOLLIVAN_EXE) and Wine's prefix (WINEPREFIX).
# Usage: TOLLIVAN_EXE=... WINEPREFIX=... scripts/wine_program.sh [ARGS...]
set -euo pipefail
: "${TOLLIVAN_EXE:?names the Windows program}" "${WINEPREFIX:?names the Wine prefix}"
export WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
wine=/usr/lib/wine/wine64
command -v wine64 >/dev/null && wine=wine64
exec "$wine" "$TOLLIVAN_EXE" "$@"
