#!/usr/bin/env bash
# Checks what the README promises on a fresh Debian 12 made with debootstrap:
#
#   1. in a clone of this repository's committed main, as root: the run command twice, checked
#      by scripts/check_demo.sh (chips ON, server RUNNING, demo data on the pages, the
#      workspace kept), then the test command (unless --skip-tests);
#   2. in a second fresh system: the Debian package built in the first installs with
#      apt-get, its desktop entry starts the program (under Xvfb), and removing the package
#      leaves the user's data alone;
#   3. in a third: that package installed with apt-get, its root update helper refusing what
#      another user could hand it (scripts/check_update_helper.sh), the same program built as
#      the next version published on loopback and signed with a key of a district channel,
#      and one update check later the next version is installed and running.
#
# Usage (as root): scripts/check_fresh_system.sh [--skip-tests | --run-only] [--keep] [--reuse-base]
#                                               [--deb FILE --next-deb FILE [--update-only]] [DIR]
#   DIR          where the systems are made (default /var/tmp/tollivan-fresh); made anew each run
#   --keep       leave the systems there afterwards, for a look inside
#   --reuse-base take the untouched debootstrap result a --keep run left, instead of a new one
#   --deb FILE   check only the package FILE (steps 2 and 3), built elsewhere, with
#   --next-deb   the package of the next version for step 3
#   --update-only  with --deb and --next-deb: step 3 alone
#   --run-only   step 1's run command alone (its time from nothing is what bench/run_all.sh prints)
#
# This machine's own trust settings (the certificates under /usr/local/share/ca-certificates,
# and the variables that point programs at the certificate bundle) go into the fresh systems,
# so that they reach the package registries the way this machine does, through a proxy that
# presents its own certificate, say.
#
# The fresh systems share this machine's network: nothing here may listen on 5200, 5432, 6379
# or 9000 while the check runs.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
skip_tests=0
keep=0
reuse_base=0
update_only=0
run_only=0
deb=""
next_deb=""
dir=/var/tmp/tollivan-fresh
while [ $# -gt 0 ]; do
  arg="$1"
  shift
  case "$arg" in
    --deb) deb="$(realpath "$1")"; shift ;;
    --next-deb) next_deb="$(realpath "$1")"; shift ;;
    --skip-tests) skip_tests=1 ;;
    --keep) keep=1 ;;
    --reuse-base) reuse_base=1 ;;
    --update-only) update_only=1 ;;
    --run-only) run_only=1; skip_tests=1 ;;
    -*) echo "unknown option $arg" >&2; exit 2 ;;
    *) dir="$arg" ;;
  esac
done
if [ "$(id -u)" -ne 0 ]; then echo "check_fresh_system: run as root" >&2; exit 2; fi
# Step 3 alone runs in namespaces of its own and needs none of them.
ports="5200 5432 6379 9000 8765 8766"
if [ "$update_only" -eq 1 ]; then ports=""; fi
for port in $ports; do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "check_fresh_system: something on this machine listens on port $port; stop it first" >&2
    exit 2
  fi
done
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
fi

mirror=http://deb.debian.org/debian
base="$dir/base"
mounted=()

# Every process whose root is `root` or inside it, ended; then the mounts below it undone.
release() {  # root
  local root="$1" pid seen
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    seen="$(readlink "/proc/$pid/root" 2>/dev/null || true)"
    case "$seen" in "$root" | "$root"/*) kill -KILL "$pid" 2>/dev/null || true ;; esac
  done
  sleep 1
  local m
  for m in $(grep -oE " $root/[^ ]*" /proc/mounts | sort -r); do umount -l "$m" 2>/dev/null || true; done
}

# Removes a tree made here, never through a mount (the systems bind this machine's /dev).
remove_tree() {  # path
  if grep -qE " $1(/| )" /proc/mounts; then
    echo "check_fresh_system: $1 still has mounts; not removing it" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}
cleanup() {
  local root
  for root in "${mounted[@]}"; do release "$root"; done
  if [ "$keep" -eq 0 ]; then remove_tree "$dir"; fi
}
trap cleanup EXIT

# A fresh system: a copy of the debootstrap result with its mounts, name service and sources.
# Sets `root` (not printed: the list of mounted systems must be kept by this shell).
fresh_system() {  # name
  root="$dir/$1"
  cp -a "$base" "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    chroot "$root" update-ca-certificates >/dev/null 2>&1
  fi
  cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
  mount -t tmpfs tmpfs "$root/run"
  mount -t tmpfs -o mode=1777 tmp "$root/tmp"
  mounted+=("$root")
}

in_system() {  # root, command
  local root="$1"; shift
  local trust=() name
  for name in NODE_EXTRA_CA_CERTS SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE GIT_SSL_CAINFO; do
    if [ -n "${!name:-}" ]; then trust+=("$name=${!name}"); fi
  done
  chroot "$root" env -i HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive CI="${CI:-}" "${trust[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c "$*" </dev/null
}

# Where the figures that take a whole system are kept for bench/run_all.sh.
figures="${TOLLIVAN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tollivan}/figures"
started=$(date +%s)
if [ "$reuse_base" -eq 1 ] && [ -x "$base/usr/bin/apt-get" ]; then
  for old in "$dir"/*; do [ "$old" = "$base" ] || { release "$old"; remove_tree "$old"; }; done
  echo "=== debootstrap bookworm: reusing $base"
else
  release "$dir"
  remove_tree "$dir"
  mkdir -p "$dir"
  echo "=== debootstrap bookworm"
  debootstrap --include=ca-certificates bookworm "$base" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
    { tail -n 30 "$dir/debootstrap.log"; exit 1; }
fi

if [ -z "$deb" ]; then
  echo "=== system 1: the run command, checked twice"
  fresh_system one
  one="$root"
  git clone -q --branch main "file://$repo" "$one/root/tollivan"
  in_system "$one" 'cd /root/tollivan && scripts/check_demo.sh' | tee "$dir/check_demo.log"
  echo "run command and demo: $(( ($(date +%s) - started) / 60 )) min since the start"
  # The first run's time to the address, from nothing: bench/run_all.sh prints it.
  first="$(sed -n 's/^check_demo: run 1 printed the dashboard.s address after \([0-9]*\) s$/\1/p' \
    "$dir/check_demo.log")"
  if [ -n "$first" ]; then
    mkdir -p "$figures"
    echo "$first $(date -u +%FT%TZ) $(git -C "$repo" rev-parse --short main)" >"$figures/fresh-run-command"
  fi

  if [ "$run_only" -eq 1 ]; then
    echo "check_fresh_system: the run command passed in $(( ($(date +%s) - started) / 60 )) min"
    exit 0
  fi

  if [ "$skip_tests" -eq 0 ]; then
    echo "=== system 1: the test command"
    t0=$(date +%s)
    in_system "$one" 'cd /root/tollivan && scripts/test.sh'
    echo "test command: passed in $(( ($(date +%s) - t0) / 60 )) min"
  fi

  echo "=== system 1: the Debian package"
  in_system "$one" 'cd /root/tollivan && scripts/package.sh' | tail -n 1
  deb="$(ls "$one"/root/tollivan/build/default/tollivan_*_amd64.deb | head -1)"
  in_system "$one" 'cd /root/tollivan && scripts/package.sh --version 1.0.15' | tail -n 1
  next_deb="$(ls "$one"/root/tollivan/build/package-1.0.15/tollivan_1.0.15_amd64.deb)"
  release "$one"
  mounted=()
fi

if [ "$update_only" -eq 0 ]; then
echo "=== system 2: install $(basename "$deb"), start it from its desktop entry, remove it"
fresh_system two
two="$root"
cp "$deb" "$two/root/"
in_system "$two" "apt-get update -qq && apt-get install -y -qq ./root/$(basename "$deb") xvfb x11-utils >/dev/null"
in_system "$two" '
  set -euo pipefail
  entry=/usr/share/applications/tollivan.desktop
  test -f "$entry"
  program="$(sed -n "s/^Exec=//p" "$entry" | cut -d" " -f1)"
  command -v "$program"
  for size in 16 32 48 64 128 256; do test -f /usr/share/icons/hicolor/${size}x${size}/apps/tollivan.png; done
  # A user with a backend tree, as a school has it.
  mkdir -p /root/school/backend && cd /root/school
  printf "DB_HOST=localhost\nAES_MASTER_KEY=0123456789abcdef0123456789abcdef\n" > backend/.env
  Xvfb :77 -screen 0 1280x800x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
  xvfb=$!
  sleep 2
  DISPLAY=:77 DBUS_SESSION_BUS_ADDRESS=disabled: "$program" >/tmp/tollivan.log 2>&1 &
  panel=$!
  for _ in $(seq 60); do
    if DISPLAY=:77 xwininfo -root -tree 2>/dev/null | grep -q "\"tollivan\""; then break; fi
    sleep 1
  done
  DISPLAY=:77 xwininfo -root -tree | grep "\"tollivan\"" | head -1
  kill -TERM "$panel"; wait "$panel" || true
  kill "$xvfb" || true
  apt-get remove -y -qq tollivan >/dev/null
  ! command -v tollivan
  grep -q "^AES_MASTER_KEY=0123456789abcdef0123456789abcdef$" backend/.env
  test -f /root/.config/autostart/NarveliTollivan.desktop
  echo "package: installed, window shown, removed; the backend tree and its .env were left alone"
'
fi
if [ -n "$next_deb" ]; then
  echo "=== system 3: install $(basename "$deb"), publish $(basename "$next_deb") signed, one update check"
  fresh_system three
  three="$root"
  cp "$deb" "$three/root/current.deb"
  cp "$next_deb" "$three/root/next.deb"
  in_system "$three" "apt-get update -qq && apt-get install -y -qq ./root/current.deb python3-minimal curl openssl iproute2 >/dev/null"
  # The root helper as installed, against what another user of the PC could hand it.
  checks="$three/root/helper-check"
  mkdir -p "$checks"
  python3 "$repo/tests/fixtures/hostile_deb.py" fifo-setuid "$checks/hostile-fifo.deb"
  python3 "$repo/tests/fixtures/hostile_deb.py" control-link "$checks/hostile-link.deb" /root/marker
  cp "$deb" "$checks/current.deb"
  cp "$repo/scripts/check_update_helper.sh" "$checks/"
  in_system "$three" '
    set -euo pipefail
    install -d -m 755 /usr/share/tollivan/update-keys
    openssl genpkey -algorithm ed25519 -out /root/helper-check/key.pem 2>/dev/null
    openssl pkey -in /root/helper-check/key.pem -pubout -out /usr/share/tollivan/update-keys/helper-check.pub
    bash /root/helper-check/check_update_helper.sh /root/helper-check /root/helper-check/key.pem
    rm -rf /usr/share/tollivan/update-keys/helper-check.pub /root/helper-check'
  # The check runs in namespaces of its own: the program's start-up port cleanup and its
  # search for leftover servers see only this system, not the machine running the check.
  cat >"$three/root/update-check.sh" <<'CHECK'
ip link set lo up
    set -euo pipefail
    before="$(dpkg-query -W -f='${Version}' tollivan)"
    # A district channel: its key where root alone may change it, its files on loopback.
    install -d -m 755 /usr/share/tollivan/update-keys
    openssl genpkey -algorithm ed25519 -out /root/channel.pem 2>/dev/null
    openssl pkey -in /root/channel.pem -pubout -out /usr/share/tollivan/update-keys/check.pub
    mkdir -p /root/channel/files /root/channel/api/update/server
    cp /root/next.deb /root/channel/files/tollivan.deb
    tollivan --sign-update /root/channel.pem /root/channel/files/tollivan.deb >/root/entry.json
    python3 - <<PY
import json
e = json.load(open("/root/entry.json"))
open("/root/channel/files/tollivan.deb.sha256", "w").write(e["sha256"] + "  tollivan.deb\n")
json.dump({"app": "tollivan", "version": e["version"], "signature": e["signature"],
           "installer_url": "http://127.0.0.1:8765/files/tollivan.deb",
           "checksum_url": "http://127.0.0.1:8765/files/tollivan.deb.sha256"},
          open("/root/channel/api/update/server/latest", "w"))
PY
    (cd /root/channel && exec python3 -m http.server 8765 --bind 127.0.0.1 >/tmp/channel.log 2>&1) &
    channel=$!
    mkdir -p /root/school && cd /root/school
    NARVELI_SYNC_URL=http://127.0.0.1:8765 tollivan --serve --port 8766 >/tmp/serve.out 2>/tmp/serve.err &
    program=$!
    token() { grep -o "token=[0-9a-f]*" /tmp/serve.out | tail -n 1 | cut -d= -f2; }
    call() { curl -s -H "Authorization: Bearer $(token)" -H "Content-Type: application/json" \
               -d "{\"id\":1,\"method\":\"$1\",\"args\":$2}" http://127.0.0.1:8766/bridge/call; }
    for _ in $(seq 30); do [ -n "$(token)" ] && break; sleep 1; done
    call CheckForUpdate "[false]" >/dev/null
    for _ in $(seq 180); do
      [ "$(dpkg-query -W -f='${Version}' tollivan)" = 1.0.15 ] && break
      sleep 1
    done
    after="$(dpkg-query -W -f='${Version}' tollivan)"
    version=""
    for _ in $(seq 60); do
      version="$(call GetAppVersion "[]" | python3 -c "import json,sys; print(json.load(sys.stdin).get(\"result\", \"\"))" 2>/dev/null || true)"
      [ "$version" = v1.0.15 ] && break
      sleep 1
    done
    for _ in $(seq 60); do [ -f /root/.local/state/tollivan/update-healthy ] && break; sleep 1; done
    grep "\[Updater\]" /tmp/serve.err || true
    kill "$program" "$channel" 2>/dev/null || true
    test "$before" != 1.0.15
    test "$after" = 1.0.15
    test "$version" = v1.0.15
    test -f /root/.local/state/tollivan/update-healthy
    echo "update: $before installed with apt-get, one check later $after installed and running"
CHECK
  unshare --net --pid --fork --mount-proc="$three/proc" chroot "$three" env -i HOME=/root \
    LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash /root/update-check.sh </dev/null
fi
echo "check_fresh_system: everything passed in $(( ($(date +%s) - started) / 60 )) min"
