#!/usr/bin/env bash
# Builds the Windows program, its unit tests and its installer (scripts/build.sh windows, which
# first has scripts/setup_windows.sh install the cross compiler and Wine and build the
# libraries) and runs the tests under Wine, in a Wine prefix of the project's own outside the
# clone: the unit tests; the signatures of the installer and of what it installs; a silent
# installation, the installed tollivan.exe --serve, and the silent uninstallation. Wine is told
# not to offer its Mono and Gecko installers, and needs no display for these tests.
# Usage: scripts/test_windows.sh [GTEST_ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh windows tollivan tollivan_unit_tests tollivan_installer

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

failed() {
  echo "test_windows: FAILED: $*" >&2
  status=1
}

# Authenticode: the installer, the stripped tollivan.exe it carries and the uninstaller it
# writes are signed by the certificate scripts/sign_windows.sh uses, and the signatures hold
# up against that certificate's CA. The test certificate's must not hold up against the
# system's CAs: the check is the CA's, not only the signature's form.
version="$(sed -n 's/^TOLLIVAN_VERSION:STRING=//p' build/windows/CMakeCache.txt)"
installer="build/windows/tollivan-setup-$version.exe"
signing="$(scripts/sign_windows.sh --dir)"
verify() {
  osslsigncode verify -CAfile "$signing/ca.pem" -in "$1" 2>&1 | grep -qx "Succeeded" ||
    failed "the signature of $1 does not verify against $signing/ca.pem"
  if [ -z "${TOLLIVAN_WINDOWS_SIGNING_DIR:-}" ] &&
    osslsigncode verify -CAfile /etc/ssl/certs/ca-certificates.crt -in "$1" >/dev/null 2>&1; then
    failed "the test signature of $1 verifies against the system's CAs"
  fi
}
# The installation script is PowerShell at all: Wine has no PowerShell, so tree-sitter's
# PowerShell grammar (pinned, from npm, into a cache outside the clone) reads it.
echo "test_windows: setup_narveli_infra.ps1 parses as PowerShell"
grammar="${XDG_CACHE_HOME:-$HOME/.cache}/tollivan/powershell-grammar/web-tree-sitter-0.25.10+tree-sitter-powershell-0.26.4"
if [ ! -f "$grammar/node_modules/tree-sitter-powershell/tree-sitter-powershell.wasm" ]; then
  scripts/setup_node.sh >&2
  npm install --prefix "$grammar" --ignore-scripts --no-audit --no-fund --no-save --silent \
    web-tree-sitter@0.25.10 tree-sitter-powershell@0.26.4 >/dev/null
fi
node tools/powershell_syntax.mjs "$grammar" src/provision/setup_narveli_infra.ps1 ||
  failed "setup_narveli_infra.ps1 does not parse as PowerShell"

echo "test_windows: $installer and build/windows/installer/tollivan.exe are signed"
verify "$installer"
verify build/windows/installer/tollivan.exe
if x86_64-w64-mingw32-objdump -h build/windows/installer/tollivan.exe | grep -q debug_info; then
  failed "the installed tollivan.exe keeps its debug information"
fi

# The installer, as an update runs it: silent, for this user, into a directory given with /D=
# (last and unquoted, so without blanks when it passes through Wine's argument vector).
echo "test_windows: the installer installs silently for the user"
target='C:\tollivan-test\설치폴더'
installed="$WINEPREFIX/drive_c/tollivan-test/설치폴더"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tollivan'
rm -rf "$WINEPREFIX/drive_c/tollivan-test"
"$wine" "$installer" /S "/D=$target" </dev/null || failed "the installer ended with $?"
for file in tollivan.exe setup_narveli_infra.ps1 tollivan.ico uninstall.exe; do
  [ -f "$installed/$file" ] || failed "the installation lacks $file"
done
cmp -s "$installed/setup_narveli_infra.ps1" src/provision/setup_narveli_infra.ps1 ||
  failed "the installed setup_narveli_infra.ps1 is not the source's"
cmp -s "$installed/tollivan.exe" build/windows/installer/tollivan.exe ||
  failed "the installed tollivan.exe is not the signed, stripped one"
[ -f "$installed/uninstall.exe" ] && verify "$installed/uninstall.exe"
# reg query prints what is not ASCII as "?"; reg export writes the key in UTF-16, backslashes
# doubled.
registration="$(mktemp --suffix=.reg)"
"$wine" reg export "$uninstall_key" "Z:$registration" /y </dev/null >/dev/null 2>&1
iconv -f UTF-16 -t UTF-8 "$registration" 2>/dev/null |
  grep -qxF "\"InstallLocation\"=\"${target//\\/\\\\}\"$(printf '\r')" ||
  failed "the uninstaller is not registered under $uninstall_key"
rm -f "$registration"
shortcuts="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
[ -f "$shortcuts/Tollivan.lnk" ] || failed "no Start-menu shortcut"

# The program itself, the installed copy: `tollivan.exe --serve` under Wine prints the address
# of the page, and the page comes from it to this side of Wine over loopback.
echo "test_windows: the installed tollivan.exe --serve under Wine serves the page"
out="$(mktemp)"
trap 'rm -f "$out"; rm -rf "$WINEPREFIX/drive_c/tollivan-test"' EXIT
"$wine" "$installed/tollivan.exe" --serve </dev/null >"$out" 2>&1 &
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

# The uninstaller, silent, run in place (_?=) so that it is waited for: everything but itself
# goes, with its registration and the shortcut.
echo "test_windows: the uninstaller removes the installation"
"$wine" "$installed/uninstall.exe" /S "_?=$target" </dev/null || failed "the uninstaller ended with $?"
for file in tollivan.exe setup_narveli_infra.ps1 tollivan.ico; do
  [ ! -e "$installed/$file" ] || failed "the uninstaller left $file"
done
[ ! -e "$shortcuts/Tollivan.lnk" ] || failed "the uninstaller left the shortcut"
if "$wine" reg query "$uninstall_key" </dev/null >/dev/null 2>&1; then
  failed "the uninstaller left $uninstall_key"
fi
exit "$status"
