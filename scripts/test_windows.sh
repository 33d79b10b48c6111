#!/usr/bin/env bash
# Builds the Windows program, its unit tests and its installer (scripts/build.sh windows, which
# first has scripts/setup_windows.sh install the cross compiler, Wine and Xvfb and build the
# libraries) and runs the tests under Wine, in a Wine prefix of the project's own outside the
# clone, on a virtual display of the run's own (the tray needs a desktop): the unit tests;
# tollivan.exe --serve and its window mode; the signatures of the installer and of what it
# installs; a silent installation, the installed tollivan.exe --serve, and the silent
# uninstallation. Wine is told not to offer its Mono and Gecko installers. Runs of several
# clones take the prefix one after the other.
# TOLLIVAN_WINDOWS_BUILT=1 skips the build when the caller has just made it.
# Usage: scripts/test_windows.sh [GTEST_ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${TOLLIVAN_WINDOWS_BUILT:-}" != 1 ]; then
  scripts/build.sh windows tollivan tollivan_unit_tests tollivan_installer
fi

export WINEPREFIX="${TOLLIVAN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tollivan}/wine-prefix"
# winebrowser would hand a page the program opens to the Linux side's browser.
export WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe=d"
export WINEDEBUG=-all
wine=/usr/lib/wine/wine64
command -v wine64 >/dev/null && wine=wine64
wineserver=/usr/lib/wine/wineserver
command -v wineserver >/dev/null && wineserver=wineserver

# One run at a time in the prefix: Wine's named objects, its desktop and the program's own
# state there are shared by everything that runs in it. The lock stays with this script: what
# it starts does not inherit it (9>&-), so a Wine server that outlives the run does not hold it.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
if ! flock -n 9; then
  echo "test_windows: waiting for another run in $WINEPREFIX"
  flock 9
fi
# Wine programs started in the prefix by hand share one desktop with the tests, which may have
# no display and so no notification area: the run waits for them to end.
if ! timeout 120 "$wineserver" -w 9>&-; then
  echo "test_windows: Wine programs still run in $WINEPREFIX; the tray's tests may fail" >&2
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test_windows: making the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i </dev/null >/dev/null 2>&1 9>&-
  "$wineserver" -w 2>/dev/null 9>&- || true
fi

tmp="$(mktemp -d)"
xvfb=""
programs=()
edge_key='HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe'
edge_registered=0
cleanup() {
  for program in "${programs[@]}"; do kill "$program" 2>/dev/null || true; done
  for program in "${programs[@]}"; do wait "$program" 2>/dev/null || true; done
  if [ "$edge_registered" -eq 1 ]; then
    "$wine" reg delete "$edge_key" /f >/dev/null 2>&1 9>&- || true
  fi
  # Wine's own processes (its Explorer keeps the tray) end before their display does.
  timeout 30 "$wineserver" -w 2>/dev/null 9>&- || "$wineserver" -k 2>/dev/null 9>&- || true
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$tmp" "$WINEPREFIX/drive_c/tollivan-test"
}
trap cleanup EXIT

# Xvfb picks a free display itself and names it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 9>&- &
xvfb=$!
for _ in $(seq 1 200); do
  [ -s "$tmp/display" ] || ! kill -0 "$xvfb" 2>/dev/null && break
  sleep 0.1
done
display="$(tr -dc 0-9 <"$tmp/display")"
if [ -z "$display" ]; then
  echo "test_windows: FAILED: Xvfb did not start:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

echo "test_windows: the unit tests under Wine"
status=0
# Wine's WinHttpCrackUrl reads no IPv6 literal ("http://[::1]:9/" gives the host "["), which
# these two tests of the address rules use; Windows itself reads them (README).
wine_cannot="HttpClient.OnlyWebAddressesAndOnlyLoopbackInPlainHttp"
wine_cannot+=":CentralAddresses.SecretsGoOnlyOverHttpsOrToThisMachineOrTheDevelopmentAddress"
"$wine" build/windows/src/tollivan_unit_tests.exe --gtest_filter="-$wine_cannot" "$@" \
  </dev/null 9>&- || status=$?

# Waits up to a minute for `check` to succeed; false when it did not.
eventually() {
  for _ in $(seq 1 600); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}
# What a program said, its tokens and codes left out.
show_output() { sed -E 's/#(token|code)=[0-9a-f]*/#\1=.../' "$1" >&2; }

# The program itself: `tollivan.exe --serve` under Wine prints the address of the page, and
# the page comes from it to this side of Wine over loopback.
echo "test_windows: tollivan.exe --serve under Wine serves the page"
"$wine" build/windows/src/tollivan.exe --serve </dev/null >"$tmp/serve.out" 2>&1 9>&- &
programs+=($!)
serve_address() { grep -o 'http://127\.0\.0\.1:[0-9]*/' "$tmp/serve.out" | head -1; }
if eventually serve_address >/dev/null && curl -fsS "$(serve_address)" | grep -q '<div id="root">'; then
  echo "test_windows: the page came from $(serve_address)"
else
  echo "test_windows: FAILED: no page from tollivan.exe --serve; it said:" >&2
  show_output "$tmp/serve.out"
  status=1
fi
kill "${programs[0]}" 2>/dev/null || true
wait "${programs[0]}" 2>/dev/null || true
programs=()

# The program in its window mode. The test child stands in for Edge, registered where Windows
# registers msedge.exe: it records each start's command line beside itself, shows a window
# until it is closed, and then records "closed". The program says on standard error when its
# tray icon is added and each time it shows the window.
echo "test_windows: tollivan.exe starts Edge on its page, with its tray icon, once"
mkdir "$tmp/edge"
cp build/windows/src/tollivan_test_child.exe "$tmp/edge/msedge.exe"
starts="$tmp/edge/edge-starts.txt"
edge_registered=1
"$wine" reg add "$edge_key" /ve /d "Z:${tmp//\//\\}\\edge\\msedge.exe" /f >/dev/null 2>&1 9>&-
window_failed() {
  echo "test_windows: FAILED: $1; tollivan.exe said:" >&2
  show_output "$tmp/window.out"
  [ -f "$starts" ] && { echo "Edge's starts:" >&2; show_output "$starts"; }
  status=1
}
TOLLIVAN_BRIDGE_TRACE=1 "$wine" build/windows/src/tollivan.exe </dev/null >"$tmp/window.out" 2>&1 9>&- &
first=$!
programs+=("$first")
# Whether the program has said line $1 at least $2 times (its lines end in CR LF).
said() { [ "$(tr -d '\r' <"$tmp/window.out" | grep -c "^$1\$" || true)" -ge "$2" ]; }
edge_started() { [ -f "$starts" ] && grep -q -- '--app=' "$starts"; }
if ! eventually said "tray: icon added" 1; then
  window_failed "no tray icon"
elif ! eventually edge_started; then
  window_failed "Edge was not started"
else
  page="$(grep -o -- '--app=[^ ]*' "$starts" | head -1)"
  page="${page#--app=}"
  code="${page#*#code=}"
  address="${page%%#*}"
  # Edge's command line holds a code that buys the token once, never the token.
  exchange() {
    curl -sS -o "$tmp/exchange.out" -w '%{http_code}' -d '' -H "X-Bridge-Code: $code" \
      "${address}bridge/exchange" || true
  }
  bought="$(exchange)"
  token="$(grep -o '"token":"[0-9a-f]*"' "$tmp/exchange.out" | cut -d'"' -f4 || true)"
  again="$(exchange)"
  answer="$(curl -fsS -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d '{"id":1,"method":"GetAppVersion","args":[]}' "${address}bridge/call" || true)"
  if ! curl -fsS "$address" | grep -q '<div id="root">'; then
    window_failed "Edge's address serves no page"
  elif [ "$page" = "$code" ] || grep -q -- 'token=' "$starts"; then
    window_failed "Edge's address holds no code, or a token"
  elif [ "$bought" != 200 ] || [ -z "$token" ] || [ "$again" != 401 ]; then
    window_failed "Edge's code bought the token with $bought, and again with $again"
  elif ! grep -q '"result"' <<<"$answer"; then
    window_failed "the bridge did not answer with the token Edge's code bought"
  else
    echo "test_windows: Edge's page and its bridge answer at $address"
  fi
  echo "test_windows: a second tollivan.exe asks the first to show its window and ends"
  second=0
  timeout 120 "$wine" build/windows/src/tollivan.exe </dev/null >"$tmp/second.out" 2>&1 9>&- ||
    second=$?
  if [ "$second" -ne 0 ]; then
    window_failed "the second start ended with $second"
    show_output "$tmp/second.out"
  elif ! eventually said "window: show" 2; then
    window_failed "the first did not show its window again"
  elif [ "$(grep -c -- '--app=' "$starts")" -ne 1 ]; then
    window_failed "Edge was started again while its window was open"
  fi
  echo "test_windows: asked to end, tollivan.exe closes Edge's window and ends with 0"
  "$wine" taskkill /im tollivan.exe >/dev/null 2>&1 9>&- || true
  ended=0
  for _ in $(seq 1 600); do
    kill -0 "$first" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$first" 2>/dev/null; then
    window_failed "tollivan.exe did not end when asked"
  else
    wait "$first" || ended=$?
    programs=()
    if [ "$ended" -ne 0 ]; then
      window_failed "tollivan.exe ended with $ended"
    elif [ "$(tail -1 "$starts" | tr -d '\r')" != "closed" ]; then
      window_failed "Edge's window was not closed"
    fi
  fi
fi
[ "$status" -eq 0 ] && echo "test_windows: the window mode under Wine works"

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
grammar="${TOLLIVAN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tollivan}/powershell-grammar/web-tree-sitter-0.25.10+tree-sitter-powershell-0.26.4"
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
"$wine" "$installer" /S "/D=$target" </dev/null 9>&- || failed "the installer ended with $?"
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
"$wine" reg export "$uninstall_key" "Z:$registration" /y </dev/null >/dev/null 2>&1 9>&-
iconv -f UTF-16 -t UTF-8 "$registration" 2>/dev/null |
  grep -qxF "\"InstallLocation\"=\"${target//\\/\\\\}\"$(printf '\r')" ||
  failed "the uninstaller is not registered under $uninstall_key"
rm -f "$registration"
shortcuts="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
[ -f "$shortcuts/Tollivan.lnk" ] || failed "no Start-menu shortcut"

# The program itself, the installed copy: `tollivan.exe --serve` under Wine prints the address
# of the page, and the page comes from it to this side of Wine over loopback.
echo "test_windows: the installed tollivan.exe --serve under Wine serves the page"
out="$tmp/installed-serve.out"
"$wine" "$installed/tollivan.exe" --serve </dev/null >"$out" 2>&1 9>&- &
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
# The start at login: a run of the installed program names its file, quoted, in the Run key.
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
# The value NarveliTollivan as the key's export shows it (UTF-8, backslashes doubled), or
# nothing.
login_value() {
  local export
  export="$(mktemp --suffix=.reg)"
  "$wine" reg export "$run_key" "Z:$export" /y </dev/null >/dev/null 2>&1 9>&- || true
  iconv -f UTF-16 -t UTF-8 "$export" 2>/dev/null | tr -d '\r' | grep '^"NarveliTollivan"=' || true
  rm -f "$export"
}
expected_login="\"NarveliTollivan\"=\"\\\"${target//\\/\\\\}\\\\tollivan.exe\\\"\""
installed_login() { [ "$(login_value)" = "$expected_login" ]; }
if eventually installed_login; then
  echo "test_windows: the installed program registered its start at login"
else
  failed "the Run key's NarveliTollivan is '$(login_value)', not '$expected_login'"
fi
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true

# The uninstaller, silent, run in place (_?=) so that it is waited for: everything but itself
# goes, with its registration and the shortcut.
echo "test_windows: the uninstaller removes the installation"
"$wine" "$installed/uninstall.exe" /S "_?=$target" </dev/null 9>&- || failed "the uninstaller ended with $?"
for file in tollivan.exe setup_narveli_infra.ps1 tollivan.ico; do
  [ ! -e "$installed/$file" ] || failed "the uninstaller left $file"
done
[ ! -e "$shortcuts/Tollivan.lnk" ] || failed "the uninstaller left the shortcut"
if "$wine" reg query "$uninstall_key" </dev/null >/dev/null 2>&1 9>&-; then
  failed "the uninstaller left $uninstall_key"
fi
[ -z "$(login_value)" ] || failed "the uninstaller left the start at login: $(login_value)"
exit "$status"
