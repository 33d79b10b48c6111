#!/usr/bin/env bash
# Checks, on a system where the package is installed, that the root helper refuses what an
# unprivileged user could hand it, before any dpkg-deb runs and without printing anything of
# the file: unsigned packages that would hurt a root unpacking them, a signed package that
# is not newer, paths through a directory only root may enter, a device, and a caller who is
# not the PC's owner. Run as root inside a throwaway system (scripts/check_fresh_system.sh),
# since it records user 65534 as the owner for the time of the check.
#
# Usage: check_update_helper.sh DIR KEY.pem
#   DIR      holds hostile-fifo.deb, hostile-link.deb (its control a link to /root/marker)
#            and current.deb (the installed version)
#   KEY.pem  a key the helper trusts (a district channel's)
set -euo pipefail
dir="$1"
key="$2"
helper=/usr/libexec/tollivan/install-update
marker="marker-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$marker" >/root/marker
chmod 600 /root/marker

owner_before="$(cat /etc/tollivan/owner 2>/dev/null || true)"
install -d -m 755 /etc/tollivan
echo 65534 >/etc/tollivan/owner
restore() {
  if [ -n "$owner_before" ]; then echo "$owner_before" >/etc/tollivan/owner; else rm -f /etc/tollivan/owner; fi
  rm -rf /var/tmp/helper-check /root/hidden /root/marker
}
trap restore EXIT

# The caller's own place, reachable by it.
work=/var/tmp/helper-check
rm -rf "$work"
install -d -m 755 -o 65534 -g 65534 "$work" "$work/state"
for f in hostile-fifo.deb hostile-link.deb current.deb; do
  install -m 644 -o 65534 -g 65534 "$dir/$f" "$work/$f"
done
install -d -m 700 /root/hidden
install -m 644 -o 65534 -g 65534 "$dir/current.deb" /root/hidden/current.deb
ln -sfn /root/hidden "$work/link"
chown -h 65534:65534 "$work/link"

garbage="$(head -c 64 /dev/zero | base64 -w0)"
current_version="$(dpkg-query -W -f='${Version}' tollivan)"
signed_current="$(tollivan --sign-update "$key" "$dir/current.deb" |
  sed -n 's/.*"signature": *"\([^"]*\)".*/\1/p')"
[ -n "$signed_current" ] || { echo "check_update_helper: could not sign current.deb" >&2; exit 1; }

failures=0
# refuses UID WHAT EXPECTED -- ARGS...: the helper run for UID says EXPECTED in one refusal.
refuses() {
  local uid="$1" what="$2" expected="$3" out err code before after
  shift 4
  before="$(ls -A /tmp | grep '^dpkg' || true)"
  out="$(mktemp)"
  err="$(mktemp)"
  code=0
  env -i PATH=/usr/bin:/bin PKEXEC_UID="$uid" timeout 60 "$helper" install "$@" >"$out" 2>"$err" || code=$?
  after="$(ls -A /tmp | grep '^dpkg' || true)"
  if [ "$code" != 2 ] || [ -s "$out" ] || [ "$(wc -l <"$err")" != 1 ] ||
    ! grep -q "^install-update: refused: .*$expected" "$err" || grep -q "$marker" "$err" ||
    [ "$before" != "$after" ]; then
    echo "FAILED: $what (exit $code): $(cat "$err" "$out")"
    failures=$((failures + 1))
  else
    echo "refused: $what: $(cat "$err")"
  fi
  rm -f "$out" "$err"
}

refuses 65534 "an unsigned package with a setuid program and a FIFO for control" \
  "signature does not hold" -- "$work/hostile-fifo.deb" tollivan 9.9.9 "$garbage" "$work/state"
refuses 65534 "an unsigned package whose control is a link to a root-only file" \
  "signature does not hold" -- "$work/hostile-link.deb" tollivan 9.9.9 "$garbage" "$work/state"
refuses 65534 "a signed package that is not newer" "not newer than the installed" -- \
  "$work/current.deb" tollivan "$current_version" "$signed_current" "$work/state"
refuses 65534 "a signed package under another name" "is tollivan-tools, not tollivan" -- \
  "$work/current.deb" tollivan-tools 9.9.9 "$signed_current" "$work/state"
refuses 65534 "a path through a directory only root may enter" "that it can open" -- \
  "$work/link/current.deb" tollivan 9.9.9 "$garbage" "$work/state"
refuses 65534 "a device" "that it can open" -- /dev/null tollivan 9.9.9 "$garbage" "$work/state"
refuses 4242 "a caller who is not the owner" "user 4242 is not the owner of this PC" -- \
  "$work/current.deb" tollivan 9.9.9 "$garbage" "$work/state"
if find / -xdev -perm -4000 -user root -path '*dpkg*' 2>/dev/null | grep -q .; then
  echo "FAILED: a setuid file was left behind"
  failures=$((failures + 1))
fi
[ "$failures" = 0 ] || exit 1
echo "update helper: every hostile call refused before dpkg-deb, nothing of the file printed"
