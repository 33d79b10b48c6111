#!/usr/bin/env bash
# Installs what the Windows cross build needs (Debian's mingw-w64 compiler, Wine to run its
# tests, NSIS and osslsigncode for the installer, libgcrypt for mingw) and builds, for
# x86_64-w64-mingw32, the libraries Debian does not ship for it: libpq from the postgresql-15
# source package, libxcrypt (bcrypt) from its source package, GoogleTest from the sources
# libgtest-dev carries, and cpp-httplib's header in its header-only form (Debian's -dev
# package carries the header of its compiled library) from its source package. They go into a cache outside the clone,
#   ${XDG_CACHE_HOME:-$HOME/.cache}/tollivan/windows-deps/<key> (TOLLIVAN_CACHE_DIR for another place)
# whose key changes with this script and with the source versions, so a second run, or a fresh
# clone on the same machine, finds them built. Prints the cache's directory, and only that, on
# standard output; what it does goes to standard error.
# Safe to run again: apt-get skips what is there, a complete cache is not built again.
# Usage: scripts/setup_windows.sh
set -euo pipefail
script="$(readlink -f "$0")"
exec 3>&1 1>&2

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache ca-certificates dpkg-dev file
  autoconf automake libtool
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 xvfb xauth nsis osslsigncode libgcrypt-mingw-w64-dev golang-1.19-go
  libgtest-dev libgmock-dev googletest
  nlohmann-json3-dev libfmt-dev libcpp-httplib-dev
)
SOURCES_LIST=/etc/apt/sources.list.d/tollivan-bookworm-src.sources

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
APT=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
updated=0
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup_windows: installing ${missing[*]}"
  $SUDO "${APT[@]}" update -qq
  updated=1
  $SUDO "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# `apt-get source` needs a deb-src entry; the stock Debian 12 image has none.
has_deb_src() {
  grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/
}
if ! has_deb_src; then
  echo "setup_windows: adding bookworm's source packages to apt's sources"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
    $SUDO tee "$SOURCES_LIST" >/dev/null
  updated=0
fi
source_version() { apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1; }
if [ -z "$(source_version postgresql-15)" ] && [ "$updated" -eq 0 ]; then
  $SUDO "${APT[@]}" update -qq
fi
PG_VERSION="$(source_version postgresql-15)"
XCRYPT_VERSION="$(source_version libxcrypt)"
HTTPLIB_VERSION="$(dpkg-query -W -f='${Version}' libcpp-httplib-dev)"
GTEST_VERSION="$(dpkg-query -W -f='${Version}' libgtest-dev)"
MINGW_VERSION="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
if [ -z "$PG_VERSION" ] || [ -z "$XCRYPT_VERSION" ] || [ -z "$(source_version cpp-httplib)" ]; then
  echo "setup_windows: apt knows no source of postgresql-15, libxcrypt or cpp-httplib" >&2
  exit 1
fi

key="$(printf '%s\n' "$PG_VERSION" "$XCRYPT_VERSION" "$HTTPLIB_VERSION" "$GTEST_VERSION" "$MINGW_VERSION" |
  cat - "$script" | sha256sum | cut -c1-16)"
root="${TOLLIVAN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tollivan}/windows-deps"
cache="$root/$key"
if [ -f "$cache/complete" ]; then
  echo "setup_windows: libraries for Windows are built"
  echo "$cache" >&3
  exit 0
fi

HOST=x86_64-w64-mingw32
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib
jobs="$(($(nproc) < 2 ? $(nproc) : 2))"
mkdir -p "$root"
work="$(mktemp -d "$root/build.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
mkdir -p "$prefix/include" "$prefix/lib" "$work/src"
# Beside the cache, not inside the work directory, so that it outlives a failed build.
log="$root/build.log"
: >"$log"
step() { echo "setup_windows: $1 (log: $log)"; }
fail() {
  tail -40 "$log" >&2
  echo "setup_windows: $1 failed" >&2
  exit 1
}

step "fetching postgresql-15 $PG_VERSION, libxcrypt $XCRYPT_VERSION, cpp-httplib $HTTPLIB_VERSION"
# The same cpp-httplib as the Linux build's, Debian's patches applied.
(cd "$work/src" && apt-get source -qq "postgresql-15=$PG_VERSION" "libxcrypt=$XCRYPT_VERSION" \
  "cpp-httplib=$HTTPLIB_VERSION") >>"$log" 2>&1 || fail "apt-get source"
cp "$(find "$work/src" -maxdepth 2 -path '*cpp-httplib-*/httplib.h' | head -1)" "$prefix/include/"

# libpq: only the client library and what it needs from src/port and src/common. Without
# OpenSSL or zlib: the program talks to the PostgreSQL of its own PC.
step "building libpq"
pg="$(find "$work/src" -maxdepth 1 -type d -name 'postgresql-15-*' | head -1)"
(
  cd "$pg"
  ./configure --host=$HOST --without-readline --without-icu --without-zlib --without-openssl \
    --without-gssapi --without-ldap --disable-nls --prefix="$prefix"
  make -j"$jobs" -C src/include
  make -j"$jobs" -C src/port
  make -j"$jobs" -C src/common
  make -j"$jobs" -C src/interfaces/libpq all
  # On Windows PostgreSQL's libpq.a is the DLL's import library; the program carries libpq
  # itself, so its objects (without the DLL's version resource) become the static library.
  # libpq brings thread functions of its own under pthread's names, which the C++ runtime's
  # winpthreads also defines: libpq's keep theirs under names of their own.
  for name in self getspecific setspecific mutex_init mutex_lock mutex_unlock; do
    echo "pthread_$name pq_own_pthread_$name"
  done >"$work/pthread-names"
  rm -f "$prefix/lib/libpq.a"
  for object in $(ls src/interfaces/libpq/*.o | grep -v libpqrc); do
    $HOST-objcopy --redefine-syms="$work/pthread-names" "$object"
    $HOST-ar rs "$prefix/lib/libpq.a" "$object"
  done
  cp src/common/libpgcommon_shlib.a src/port/libpgport_shlib.a "$prefix/lib/"
  cp src/interfaces/libpq/libpq-fe.h src/include/postgres_ext.h src/include/pg_config_ext.h \
    "$prefix/include/"
) >>"$log" 2>&1 || fail "libpq"

# bcrypt: libxcrypt with only its bcrypt hashes, static. The program gives it the salt's
# random bytes, so it needs no source of randomness of its own.
step "building libxcrypt"
xc="$(find "$work/src" -maxdepth 1 -type d -name 'libxcrypt-*' | head -1)"
(
  cd "$xc"
  [ -x configure ] || autoreconf -fi
  ./configure --host=$HOST --prefix="$prefix" --disable-shared --enable-static \
    --enable-hashes=bcrypt,bcrypt_a,bcrypt_x,bcrypt_y --enable-obsolete-api=no \
    --disable-failure-tokens --disable-werror
  make -j"$jobs" libcrypt.la
  cp .libs/libcrypt.a "$prefix/lib/"
  cp crypt.h "$prefix/include/"
) >>"$log" 2>&1 || fail "libxcrypt"

# GoogleTest and GoogleMock from the sources Debian carries, static.
step "building GoogleTest"
(
  cmake -S /usr/src/googletest -B "$work/gtest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=$CC -DCMAKE_CXX_COMPILER=$CXX \
    -DCMAKE_RC_COMPILER=$HOST-windres -DCMAKE_INSTALL_PREFIX="$prefix" \
    -Dgtest_disable_pthreads=OFF -DBUILD_SHARED_LIBS=OFF
  cmake --build "$work/gtest" -j"$jobs"
  cmake --install "$work/gtest"
) >>"$log" 2>&1 || fail "GoogleTest"

printf 'postgresql-15 %s\nlibxcrypt %s\ncpp-httplib %s\ngoogletest %s\nmingw %s\n' "$PG_VERSION" \
  "$XCRYPT_VERSION" "$HTTPLIB_VERSION" "$GTEST_VERSION" "$MINGW_VERSION" >"$prefix/versions"
rm -rf "$cache"
mv "$prefix" "$cache"
touch "$cache/complete"
echo "setup_windows: libraries for Windows built"
echo "$cache" >&3
