#!/usr/bin/env bash
# The Windows program under Wine, seen from the Linux side: `tollivan.exe --serve` serves the
# page to headless Chromium, and the server control page starts the substitute backend,
# cross-built for Windows, shows its output and stops its whole tree. No Windows Go toolchain
# runs under Wine, so a stand-in go.exe (tests/fixtures/standin-go) answers the program's
# version question and "builds" by copying the cross-built server into the tree.
# It binds port 5200: run it where nothing else uses the port. TOLLIVAN_WINDOWS_BUILT=1 skips
# the build when the caller has just made it.
# Usage: scripts/test_windows_program.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"
if [ "${TOLLIVAN_WINDOWS_BUILT:-}" != 1 ]; then scripts/build.sh windows tollivan; fi

cache="${TOLLIVAN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tollivan}"
tools="$cache/wine-go/bin"
mkdir -p "$tools"
# Debian's Go 1.19: the Windows programs of newer Go ask for bcryptprimitives.dll's
# ProcessPrng at start, which Wine 8 does not have.
go=/usr/lib/go-1.19/bin/go
export GOCACHE="${GOCACHE:-$cache/go-build}"
work="$(mktemp -d)"
export WINEPREFIX="$cache/wine-prefix-program"
# Whatever a failed test left running in this prefix ends with its Wine server; a server the
# program started to outlive it can outlive that too, so any process of the prefix is ended.
end_prefix_processes() {
  local pid
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  for pid in $(pgrep -u "$(id -u)" 2>/dev/null); do
    # Wine's own processes only: this script and its harness carry the variable as well.
    case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in
      /usr/lib/wine/*) ;;
      *) continue ;;
    esac
    if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      kill -9 "$pid" 2>/dev/null || true
    fi
  done
}
cleanup() {
  end_prefix_processes
  rm -rf "$work" "${trees:-}"
}
trap cleanup EXIT
# An earlier run that was cut short may have left its server behind.
end_prefix_processes
# Built from copies: the fixture's tree stays as it is in the clone.
cp -r tests/fixtures/backend "$work/backend"
cp -r tests/fixtures/standin-go "$work/standin-go"
(cd "$work/backend" && GOOS=windows GOARCH=amd64 "$go" build -o "$tools/api-server-prebuilt.exe" ./cmd/api-server/)
(cd "$work/standin-go" && GOOS=windows GOARCH=amd64 "$go" build -o "$tools/go.exe" .)

export WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test_windows_program: making the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
  /usr/lib/wine/wineserver -w 2>/dev/null || true
fi
# Each run starts with the program's state empty, as on a new PC.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/tollivan

# The backend trees go where no folder above them is open to everyone: Wine shows a sticky
# temporary directory as a folder anyone may change, and the program refuses a tree below one.
trees="$cache/wine-e2e-trees"
rm -rf "$trees"
mkdir -p -m 0700 "$trees"

echo "test_windows_program: tollivan.exe --serve under Wine, the page in Chromium"
cd frontend
TOLLIVAN_E2E_WORK_PARENT="$trees" \
  TOLLIVAN_BIN="$repo/scripts/wine_program.sh" \
  TOLLIVAN_EXE="$repo/build/windows/src/tollivan.exe" \
  WINEPATH="Z:${tools//\//\\}" \
  npx vitest run --config e2e-wine/vitest.config.ts
