#!/usr/bin/env bash
# Builds the Windows program and its unit tests (scripts/build.sh windows, which first has
# scripts/setup_windows.sh install the cross compiler and Wine and build the libraries) and
# runs the tests under Wine, in a Wine prefix of the project's own outside the clone. Wine is
# told not to offer its Mono and Gecko installers, and needs no display for these tests.
# TOLLIVAN_WINDOWS_BUILT=1 skips the build when the caller has just made it.
# Usage: scripts/test_windows.sh [GTEST_ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${TOLLIVAN_WINDOWS_BUILT:-}" != 1 ]; then scripts/build.sh windows tollivan tollivan_unit_tests; fi

export WINEPREFIX="${XDG_CACHE_HOME:-$HOME/.cache}/tollivan/wine-prefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
wine=/usr/lib/wine/wine64
command -v wine64 >/dev/null && wine=wine64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test_windows: making the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i </dev/null >/dev/null 2>&1
  /usr/lib/wine/wineserver -w 2>/dev/null || wineserver -w 2>/dev/null || true
fi

echo "test_windows: the unit tests under Wine"
status=0
# Wine's WinHttpCrackUrl reads no IPv6 literal ("http://[::1]:9/" gives the host "["), which
# these two tests of the address rules use; Windows itself reads them (README).
wine_cannot="HttpClient.OnlyWebAddressesAndOnlyLoopbackInPlainHttp"
wine_cannot+=":CentralAddresses.SecretsGoOnlyOverHttpsOrToThisMachineOrTheDevelopmentAddress"
"$wine" build/windows/src/tollivan_unit_tests.exe --gtest_filter="-$wine_cannot" "$@" \
  </dev/null || status=$?

# The program itself: `tollivan.exe --serve` under Wine prints the address of the page, and
# the page comes from it to this side of Wine over loopback.
echo "test_windows: tollivan.exe --serve under Wine serves the page"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$wine" build/windows/src/tollivan.exe --serve </dev/null >"$out" 2>&1 &
program=$!
address=""
for _ in $(seq 1 600); do
  address="$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$out" | head -1 || true)"
  [ -n "$address" ] || ! kill -0 "$program" 2>/dev/null && break
  sleep 0.1
done
if [ -n "$address" ] && curl -fsS "$address" | grep -q '<div id="root">'; then
  echo "test_windows: the page came from $address"
else
  echo "test_windows: FAILED: no page from tollivan.exe --serve; it said:" >&2
  sed 's/#token=[0-9a-f]*/#token=.../' "$out" >&2
  status=1
fi
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
exit "$status"
