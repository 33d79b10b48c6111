#!/usr/bin/env bash
# Installs and starts everything the Narveli backend needs on a Debian-family PC: git, a Go
# toolchain new enough for the backend's go.mod, Redis, MinIO and PostgreSQL, the backend's
# database role and database, and a login screen that does not suspend the PC.
#
# Tollivan carries this text inside itself, writes it to the temporary directory, runs it and
# streams every line it prints into the dashboard log; the file is deleted afterwards.
#
# Root: the script first finds out, as the user, whether anything needs root. When nothing
# does, it asks for no password at all. Otherwise every root step runs in one pkexec run of
# the root's copy of this same script (NARVELI_ROOT_HELPER: the one the package installed
# under /usr/libexec/tollivan, owned by root), started with --root-steps; that side checks
# its arguments again. Run as root, the script does everything itself.
#
# Other inputs from the program: NARVELI_BACKEND_DIR (the backend tree, whose go.mod names
# the Go it needs) and NARVELI_SYSTEMD (1 when systemd manages this machine, so that Redis and
# MinIO run as services; otherwise they are started directly).
#
# Output: every line begins with the time since the start, [HH:MM:SS]. Step lines have one
# blank after the stamp, detail lines three; the output of the package manager and of the
# creating database commands is printed line by line as detail lines. Nothing may reach the
# output any other way, so every command's standard error is either indented or discarded.
#
# A failing step prints its warning line and the next step runs: the script always reaches
# its closing line and ends with status 0.
#
# Secrets: the role's password arrives in the environment variable NARVELI_DB_PASSWORD (unset
# when the backend's settings are unknown). It is handed to psql only through the environment
# (a psql variable filled by \getenv), never on a command line, and never printed. When the
# program has just given .env a fresh password in place of the template's, the template's
# arrives in NARVELI_DB_PREVIOUS_PASSWORD: a role that logs in with it exists already and is
# left as it is (the program then puts the old value back).

# shellcheck disable=SC2317 # the steps are called by name, through step()

export LC_ALL=C.UTF-8
# The loops that indent command output must run in this shell, so that the flags they set
# (NET_DOWN) survive the pipeline.
shopt -s lastpipe

START_US=${EPOCHREALTIME//[!0-9]/}

# MinIO is not packaged by Debian: the official build, pinned by its SHA-256.
MINIO_RELEASE=RELEASE.2024-12-18T13-15-44Z
MINIO_SHA256_AMD64=88182336ab5793488f2caad54846056b330f0dcb5c488b60d52434beeebae3ca
MINIO_SHA256_ARM64=455c9b3093b7c1e6153c85cfd745c7c401a92497346ba24dbe45775c7b3ab1cd

# The backend reaches PostgreSQL on its default port.
PG_PORT=5432
# Every psql here goes through the server's socket directory, where only the server's user
# can make a socket, and libpq makes sure that the socket's server runs as that user before
# it sends anything: whoever listens on the TCP port while PostgreSQL is down never sees the
# role's password.
PG_SOCKET_DIR=/var/run/postgresql

APT_OPTIONS=(-y -q -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=300
  -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)

# ---------------------------------------------------------------------------------------------
# Output

stamp() {
  local now=${EPOCHREALTIME//[!0-9]/} s
  s=$(((now - START_US) / 1000000))
  printf -v STAMP '[%02d:%02d:%02d]' $((s / 3600)) $((s / 60 % 60)) $((s % 60))
}

# A step line.
say() {
  stamp
  printf '%s %s\n' "$STAMP" "$*"
}

# A detail line.
detail() {
  stamp
  printf '%s   %s\n' "$STAMP" "$*"
}

# Seconds since the microsecond time $1, rounded to one decimal, into ELAPSED.
elapsed_since() {
  local now=${EPOCHREALTIME//[!0-9]/} tenths
  tenths=$(((now - $1 + 50000) / 100000))
  printf -v ELAPSED '%d.%d' $((tenths / 10)) $((tenths % 10))
}

# Prints standard input as detail lines and notes in NET_DOWN when a line shows that the
# network could not be reached.
indent() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in
      *"Temporary failure resolving"* | *"Could not resolve"* | *"Network is unreachable"* | \
        *"Could not connect to"* | *"Unable to connect to"* | *"No route to host"* | \
        *"Connection timed out"* | *"Failed to connect"*)
        NET_DOWN=1
        ;;
    esac
    detail "$line"
  done
}

net_notice() {
  detail "⚠️ 이 단계는 인터넷 연결이 필요하지만 네트워크에 연결할 수 없습니다. 인터넷 연결을 확인한 뒤 설치를 다시 실행해주세요."
}

# Runs a step: "▶ <label> 시작..." before, "✅ <label> 완료 (+N.Ns)" after, or, when the step
# function fails, "⚠️ <label> 실패/경고 (+N.Ns): <STEP_ERROR>". Steps run in this shell so that
# what they put on PATH stays for the later ones.
step() {
  local label=$1 t0=${EPOCHREALTIME//[!0-9]/}
  shift
  say "▶ ${label} 시작..."
  STEP_ERROR=""
  if "$@"; then
    elapsed_since "$t0"
    say "✅ ${label} 완료 (+${ELAPSED}s)"
  else
    elapsed_since "$t0"
    say "⚠️ ${label} 실패/경고 (+${ELAPSED}s): ${STEP_ERROR:-알 수 없는 오류}"
  fi
}

# ---------------------------------------------------------------------------------------------
# Root work. Done here when the script runs as root; otherwise by the root's copy (see the top).

IS_ROOT=0
[ "$(id -u)" = 0 ] && IS_ROOT=1
CAN_ROOT=$IS_ROOT
HAVE_APT=0
APT_REFRESHED=0
GO_REQUIRED=""

# root: installs package $1; $2 is "reinstall" to repair it; $3 is 1 to refresh the package
# lists first.
apt_install() {
  local pkg=$1 mode=$2 refresh=$3 rc
  export DEBIAN_FRONTEND=noninteractive
  NET_DOWN=0
  if [ "$refresh" = 1 ]; then
    detail "패키지 목록 갱신 중 (apt-get update)..."
    apt-get "${APT_OPTIONS[@]}" update </dev/null 2>&1 | indent
  fi
  if [ "$mode" = reinstall ]; then
    dpkg --configure -a </dev/null >/dev/null 2>&1
    apt-get "${APT_OPTIONS[@]}" install --reinstall "$pkg" </dev/null 2>&1 | indent
  else
    apt-get "${APT_OPTIONS[@]}" install "$pkg" </dev/null 2>&1 | indent
  fi
  rc=${PIPESTATUS[0]}
  if [ "$rc" != 0 ] && [ "$NET_DOWN" = 1 ]; then net_notice; fi
  return "$rc"
}

# root: runs a PostgreSQL tool as the database superuser, from a directory that user may enter.
as_postgres() {
  (cd / && runuser -u postgres -- "$@")
}

# root: starts the cluster that serves $PG_PORT, in whichever way this machine allows.
start_pg_cluster() {
  local version name port status rest
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
    systemctl start postgresql </dev/null >/dev/null 2>&1
  elif command -v pg_ctlcluster >/dev/null 2>&1; then
    pg_lsclusters -h 2>/dev/null | while read -r version name port status rest; do
      if [ "$port" = "$PG_PORT" ] && [ "$status" != online ]; then
        pg_ctlcluster "$version" "$name" start </dev/null >/dev/null 2>&1
      fi
    done
  elif command -v service >/dev/null 2>&1; then
    service postgresql start </dev/null >/dev/null 2>&1
  fi
}

# root: psql as the database superuser on the server's socket.
super_psql() {
  as_postgres env PGREQUIREPEER=postgres psql -X -h "$PG_SOCKET_DIR" -p "$PG_PORT" "$@"
}

psql_value() {
  super_psql -q -tA -c "$1" 2>/dev/null
}

# root: lets the role narveli log in with its password on the socket, where Debian's rules
# accept only the login of the same system user: a line for it ahead of pg_hba.conf's other
# "local" lines, added once, with the method that the role's stored password needs (md5
# takes a SCRAM one as well); the server then reloads its rules.
db_socket_password() {
  local hba method=md5 tmp line
  hba=$(psql_value "SHOW hba_file")
  if [ -z "$hba" ] || [ ! -f "$hba" ]; then
    STEP_ERROR="PostgreSQL 접속 규칙 파일(pg_hba.conf)을 찾지 못했습니다."
    return 1
  fi
  if grep -Eq '^[[:space:]]*local[[:space:]]+narveli[[:space:]]+narveli[[:space:]]' "$hba"; then
    detail "narveli 사용자의 소켓 접속 규칙이 이미 있습니다."
    return 0
  fi
  [ "$(psql_value "SELECT rolpassword LIKE 'SCRAM-SHA-256\$%' FROM pg_authid WHERE rolname = 'narveli'")" = t ] &&
    method=scram-sha-256
  line="local   narveli         narveli                                 $method"
  if ! tmp=$(mktemp "$hba.XXXXXX"); then
    STEP_ERROR="PostgreSQL 접속 규칙 파일을 고치지 못했습니다."
    return 1
  fi
  if ! awk -v line="$line" '
      !done && /^[[:space:]]*local[[:space:]]/ {
        print "# Tollivan: the backend'"'"'s role logs in with its password on the socket."
        print line
        done = 1
      }
      { print }
      END { if (!done) print line }' "$hba" >"$tmp" ||
    ! chown --reference="$hba" "$tmp" || ! chmod --reference="$hba" "$tmp" ||
    ! mv -f "$tmp" "$hba"; then
    rm -f "$tmp"
    STEP_ERROR="PostgreSQL 접속 규칙 파일을 고치지 못했습니다."
    return 1
  fi
  if [ "$(psql_value "SELECT pg_reload_conf()")" != t ]; then
    STEP_ERROR="PostgreSQL 접속 규칙을 다시 읽게 하지 못했습니다."
    return 1
  fi
  detail "narveli 사용자의 소켓 접속 규칙($method)을 추가했습니다."
}

# root: the role narveli with the password from NARVELI_DB_PASSWORD and the database narveli
# owned by it, each created only when missing.
db_setup() {
  local tries=0 ready out rc
  start_pg_cluster
  while [ "$tries" -lt 45 ]; do
    tries=$((tries + 1))
    out=$(psql_value "SELECT 1")
    rc=$?
    if [ "$rc" = 0 ] || [ "$out" = 1 ]; then
      ready=1
      break
    fi
    sleep 2
  done
  if [ "${ready:-0}" != 1 ]; then
    STEP_ERROR="PostgreSQL 서버(포트 $PG_PORT)에 접속하지 못했습니다."
    return 1
  fi

  if [ "$(psql_value "SELECT 1 FROM pg_roles WHERE rolname='narveli'")" = 1 ]; then
    detail "narveli 사용자가 이미 존재합니다."
  elif [ -z "${NARVELI_DB_PASSWORD+set}" ]; then
    STEP_ERROR="백엔드 설정(.env)을 찾지 못해 DB_PASSWORD를 알 수 없으므로 narveli 사용자를 만들지 않았습니다."
    return 1
  else
    detail "narveli 사용자 생성 중..."
    # The password goes from the environment into a psql variable and is quoted by psql
    # itself (:'...'). The session neither logs the statement nor quotes it in an error.
    PGOPTIONS='-c log_statement=none -c log_min_error_statement=panic' \
      super_psql -v ON_ERROR_STOP=1 -v VERBOSITY=terse 2>&1 <<'SQL' | indent
\getenv narveli_password NARVELI_DB_PASSWORD
CREATE ROLE narveli LOGIN PASSWORD :'narveli_password';
SQL
    rc=${PIPESTATUS[0]}
    if [ "$rc" != 0 ]; then
      STEP_ERROR="narveli 사용자 생성 실패 (psql ExitCode: $rc)"
      return 1
    fi
  fi

  if [ "$(psql_value "SELECT 1 FROM pg_database WHERE datname='narveli'")" = 1 ]; then
    detail "narveli 데이터베이스가 이미 존재합니다."
  else
    detail "narveli 데이터베이스 생성 중..."
    super_psql -v ON_ERROR_STOP=1 -c "CREATE DATABASE narveli OWNER narveli;" </dev/null 2>&1 |
      indent
    rc=${PIPESTATUS[0]}
    if [ "$rc" != 0 ]; then
      STEP_ERROR="narveli 데이터베이스 생성 실패 (psql ExitCode: $rc)"
      return 1
    fi
  fi
  db_socket_password
}

# ---------------------------------------------------------------------------------------------
# Steps

# Installs package $1 ($2: "reinstall" to repair it) and explains a failure in STEP_ERROR.
install_pkg() {
  local rc refresh=0
  if [ "$HAVE_APT" != 1 ]; then
    STEP_ERROR="apt-get을 사용할 수 없어 $1 패키지를 설치하지 못했습니다."
    return 1
  fi
  if [ "$IS_ROOT" != 1 ]; then
    STEP_ERROR="관리자 권한이 없어 $1 패키지를 설치하지 못했습니다."
    return 1
  fi
  [ "$APT_REFRESHED" = 1 ] || refresh=1
  apt_install "$1" "$2" "$refresh"
  rc=$?
  APT_REFRESHED=1
  if [ "$rc" != 0 ]; then
    STEP_ERROR="$1 설치 실패 (ExitCode: $rc)"
    return 1
  fi
}

step_package_manager() {
  if [ "$ROOT_SIDE" = 1 ]; then
    HAVE_APT=1
    command -v apt-get >/dev/null 2>&1 || HAVE_APT=0
    return 0
  fi
  if ! command -v apt-get >/dev/null 2>&1; then
    STEP_ERROR="apt-get을 찾을 수 없습니다. Debian/Ubuntu 계열 배포판에서만 자동 설치를 지원합니다."
    return 1
  fi
  HAVE_APT=1
  detail "apt-get 패키지 관리자가 이미 설치되어 있습니다."
  if [ "$IS_ROOT" = 1 ]; then
    detail "관리자(root) 권한으로 실행 중이므로 apt-get을 바로 실행합니다."
  elif command -v pkexec >/dev/null 2>&1; then
    CAN_ROOT=1
    detail "관리자 권한이 필요한 작업이 있으면 pkexec 인증 창으로 한 번만 권한을 요청합니다."
  else
    STEP_ERROR="pkexec이 없어 관리자 권한을 요청할 수 없습니다. 관리자 권한이 필요한 설치는 건너뜁니다."
    return 1
  fi
}

# $HOME/.local/bin holds the per-user programs (MinIO): first on this script's PATH, and on
# the user's PATH from the next login on.
add_shims_path() {
  local shims="$HOME/.local/bin" profile="$HOME/.profile"
  mkdir -p "$shims" 2>/dev/null
  case $PATH in
    *"$shims"*) ;;
    *) export PATH="$shims:$PATH" ;;
  esac
  if ! grep -qsF '.local/bin' "$profile"; then
    # shellcheck disable=SC2016 # $HOME and $PATH are for the login shell to expand
    if { printf '\n# Narveli: programs installed per user\nexport PATH="$HOME/.local/bin:$PATH"\n' >>"$profile"; } 2>/dev/null; then
      detail "사용자 환경 변수에 ~/.local/bin PATH가 등록되었습니다. (~/.profile)"
    else
      detail "⚠️ ~/.profile에 PATH를 등록하지 못했습니다."
    fi
  fi
}

step_git() {
  if command -v git >/dev/null 2>&1; then
    detail "Git이 이미 설치되어 있습니다."
    return 0
  fi
  detail "Git을 설치합니다..."
  install_pkg git ""
}

# Whether package $1 is installed whole and provides the program $2.
package_ok() {
  local state
  state=$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)
  [ "${state:0:2}" = ii ] && [ "${state:2:1}" != R ] && [ -x "$2" ]
}

# Package $1 must be installed and provide the program $2.
step_package() {
  local pkg=$1 program=$2 state
  state=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null)
  if package_ok "$pkg" "$program"; then
    detail "$pkg 이미 정상 설치되어 있습니다."
    return 0
  fi
  # Half-installed, half-configured, marked for reinstallation, or installed without its program.
  case $state in
    i* | h* | ??R*)
      detail "$pkg 설치가 손상되었습니다. 자동 복구(재설치) 중..."
      install_pkg "$pkg" reinstall
      ;;
    *)
      detail "$pkg 설치 중..."
      install_pkg "$pkg" ""
      ;;
  esac
}

# Fetches $1 into the file $2; sets NET_DOWN when the network could not be reached.
download() {
  local rc
  if command -v curl >/dev/null 2>&1; then
    curl -fsSL --connect-timeout 20 --speed-limit 1024 --speed-time 60 -o "$2" "$1" </dev/null 2>&1 | indent
    rc=${PIPESTATUS[0]}
    case $rc in 5 | 6 | 7 | 28 | 35 | 56) NET_DOWN=1 ;; esac
  elif command -v wget >/dev/null 2>&1; then
    wget -q --timeout=20 -O "$2" "$1" </dev/null 2>&1 | indent
    rc=${PIPESTATUS[0]}
    [ "$rc" = 4 ] && NET_DOWN=1
  else
    # A bare system has neither; the root steps install curl before the download.
    detail "curl 또는 wget이 없어 다운로드할 수 없습니다."
    rc=1
  fi
  return "$rc"
}

step_minio() {
  local target="$HOME/.local/bin/minio" dir="$HOME/.local/bin" arch sha part url actual fetched=0
  if [ -e "$target" ]; then
    if [ -f "$target" ] && [ -x "$target" ] && "$target" --version </dev/null >/dev/null 2>&1; then
      detail "minio 이미 정상 설치되어 있습니다."
      return 0
    fi
    detail "minio 설치가 손상되었습니다. 자동 복구(재설치) 중..."
  else
    detail "minio 설치 중..."
  fi
  case $(uname -m) in
    x86_64 | amd64) arch=amd64 sha=$MINIO_SHA256_AMD64 ;;
    aarch64 | arm64) arch=arm64 sha=$MINIO_SHA256_ARM64 ;;
    *)
      STEP_ERROR="이 컴퓨터의 아키텍처($(uname -m))용 MinIO 공식 빌드는 지원하지 않습니다."
      return 1
      ;;
  esac
  mkdir -p "$dir" 2>/dev/null
  if ! part=$(mktemp "$dir/.minio.download-XXXXXX" 2>/dev/null); then
    STEP_ERROR="$dir 에 파일을 만들 수 없습니다."
    return 1
  fi
  detail "MinIO 공식 바이너리 다운로드 중 ($MINIO_RELEASE, 약 100MB)..."
  NET_DOWN=0
  for url in \
    "https://dl.min.io/server/minio/release/linux-$arch/archive/minio.$MINIO_RELEASE" \
    "https://github.com/minio/minio/releases/download/$MINIO_RELEASE/minio.linux-$arch.$MINIO_RELEASE"; do
    if download "$url" "$part"; then
      fetched=1
      break
    fi
  done
  if [ "$fetched" != 1 ]; then
    rm -f "$part"
    [ "$NET_DOWN" = 1 ] && net_notice
    STEP_ERROR="MinIO 다운로드 실패"
    return 1
  fi
  actual=$(sha256sum "$part" 2>/dev/null)
  actual=${actual%% *}
  if [ "$actual" != "$sha" ]; then
    rm -f "$part"
    STEP_ERROR="MinIO 파일의 SHA-256이 일치하지 않아 설치하지 않았습니다. (기대값 $sha, 실제 ${actual:-없음})"
    return 1
  fi
  detail "SHA-256 검증 완료."
  if ! { chmod 0755 "$part" && mv -fT "$part" "$target"; } 2>/dev/null; then
    rm -f "$part"
    STEP_ERROR="$target 에 설치하지 못했습니다."
    return 1
  fi
  detail "MinIO 설치 완료: $target"
}

# The newest PostgreSQL server directory, such as /usr/lib/postgresql/15, or nothing.
pg_home() {
  local dir version found="" best=-1
  for dir in /usr/lib/postgresql/*; do
    [ -x "$dir/bin/postgres" ] || continue
    version=${dir##*/}
    version=${version%%.*}
    case $version in '' | *[!0-9]*) continue ;; esac
    if [ "$version" -gt "$best" ]; then
      best=$version
      found=$dir
    fi
  done
  printf '%s' "$found"
}

step_postgresql() {
  local home rc
  home=$(pg_home)
  if [ -n "$home" ]; then
    detail "PostgreSQL이 이미 공식 경로(${home})에 설치되어 있습니다."
  else
    detail "PostgreSQL 배포판 패키지(postgresql) 설치 중 (최대 1~3분 소요)..."
    detail "PostgreSQL 무인 설치(Unattended) 진행 중... (완료될 때까지 창이 뜨지 않습니다)"
    install_pkg postgresql ""
    rc=$?
    home=$(pg_home)
    if [ "$rc" = 0 ] && [ -n "$home" ]; then
      detail "PostgreSQL 설치 및 기본 데이터베이스 클러스터 등록 완료."
    else
      detail "PostgreSQL 설치 중 오류 발생 (또는 권한 거부됨). ExitCode: $rc"
    fi
  fi
  if [ -n "$home" ]; then
    case $PATH in
      *"$home/bin"*) ;;
      *) export PATH="$home/bin:$PATH" ;;
    esac
  fi
  return 0
}

# Whether something accepts connections on 127.0.0.1:$1.
port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The dashboard looks at the ports as soon as the installation ends: a service started here
# gets a moment to listen first, so that a slow start is not taken for a missing service.
wait_for_port() {  # port, seconds
  local tries=$(($2 * 10))
  while [ "$tries" -gt 0 ]; do
    port_open "$1" && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

# Redis: Debian's service, bound to the loopback address as Debian configures it; where it
# cannot be started (no systemd, or no root), the user's own Redis on 127.0.0.1 only.
start_redis() {
  local pid title ended=0 redis=""
  if port_open 6379; then
    detail "Redis 서버가 이미 실행 중입니다."
    return 0
  fi
  if [ "${NARVELI_SYSTEMD-}" = 1 ] &&
    systemctl start --no-ask-password redis-server.service </dev/null >/dev/null 2>&1; then
    detail "Redis 서비스(redis-server.service)를 시작했습니다."
    return 0
  fi
  # A leftover Redis of this user on the backend's port is ended first. Other Redis servers
  # (the system's service, other ports, other users) are not ours to end. Redis shows its
  # address in its process title, such as "redis-server 127.0.0.1:6379".
  for pid in $(pgrep -u "$(id -u)" -x redis-server 2>/dev/null); do
    title=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)
    case "$title " in
      *:6379\ *) kill -9 "$pid" 2>/dev/null && ended=1 ;;
    esac
  done
  # Its port is free once it is gone.
  [ "$ended" = 1 ] && sleep 0.5
  if [ -x "$HOME/.local/bin/redis-server" ]; then
    redis="$HOME/.local/bin/redis-server"
  elif [ -x /usr/bin/redis-server ]; then
    redis=/usr/bin/redis-server
  fi
  if [ -z "$redis" ]; then
    detail "Redis 프로그램이 없어 실행하지 못했습니다."
    return 0
  fi
  # Detached into a session of its own, with no tie to this script's output; it works from
  # the home directory, where it writes its snapshot.
  (cd "$HOME" && exec setsid -f "$redis" --bind 127.0.0.1 --port 6379 </dev/null >/dev/null 2>&1)
  detail "Redis 서버를 백그라운드로 실행했습니다: $redis"
  wait_for_port 6379 10 || true
}

# MinIO: the user's service narveli-minio.service (the program writes its unit), enabled,
# with lingering so that it runs before anyone logs in; without systemd, started directly.
start_minio() {
  local minio="$HOME/.local/bin/minio" unit=narveli-minio.service
  if [ ! -x "$minio" ]; then
    detail "MinIO 프로그램이 없어 실행하지 못했습니다."
    return 0
  fi
  if [ "${NARVELI_SYSTEMD-}" = 1 ]; then
    if systemctl --user daemon-reload </dev/null 2>&1 | indent &&
      systemctl --user enable --now "$unit" </dev/null 2>&1 | indent; then
      detail "MinIO 사용자 서비스($unit)를 등록하고 시작했습니다."
      if loginctl enable-linger "$(id -un)" </dev/null 2>&1 | indent; then
        detail "로그인 전에도 MinIO 서비스가 실행되도록 설정했습니다. (linger)"
      else
        detail "⚠️ 로그인 전 실행(linger)을 설정하지 못했습니다."
      fi
      return 0
    fi
    detail "⚠️ MinIO 사용자 서비스를 시작하지 못해 직접 실행합니다."
  else
    detail "systemd가 없어 Redis와 MinIO를 서비스 대신 직접 실행합니다."
  fi
  if port_open 9000; then
    detail "MinIO 서버가 이미 실행 중입니다."
    return 0
  fi
  (cd "$HOME" && exec setsid -f "$minio" server --address 127.0.0.1:9000 \
    --console-address 127.0.0.1:9001 "$HOME/minio_data" </dev/null >/dev/null 2>&1)
  detail "MinIO 서버를 백그라운드로 실행했습니다: $minio"
  wait_for_port 9000 15 || true
}

step_background() {
  mkdir -p "$HOME/minio_data" 2>/dev/null
  start_redis
  start_minio
  return 0
}

# The Go version the backend's go.mod asks for ("" when there is no go.mod or go line).
go_required() {
  local file="${NARVELI_BACKEND_DIR-}/go.mod" word version rest
  [ -n "${NARVELI_BACKEND_DIR-}" ] && [ -f "$file" ] || return 0
  while read -r word version rest; do
    if [ "$word" = go ]; then
      printf '%s' "$version"
      return 0
    fi
  done <"$file"
}

# Whether version $1 is at least $2.
version_at_least() {
  [ "$(printf '%s\n%s\n' "$2" "$1" | sort -V | head -n 1)" = "$2" ]
}

# The newest installed Go into NEWEST_GO ("" when none): Debian's /usr/lib/go-* (the
# backports put theirs there too), then the usual other places.
find_newest_go() {
  local go version
  NEWEST_GO=""
  for go in /usr/lib/go-*/bin/go /usr/lib/go/bin/go /usr/local/go/bin/go; do
    [ -x "$go" ] || continue
    version=$(GOTOOLCHAIN=local "$go" env GOVERSION 2>/dev/null </dev/null)
    version=${version#go}
    [ -n "$version" ] || continue
    if [ -z "$NEWEST_GO" ] || version_at_least "$version" "$NEWEST_GO"; then
      NEWEST_GO=$version
    fi
  done
}

go_satisfied() {
  find_newest_go
  [ -n "$NEWEST_GO" ] && { [ -z "$GO_REQUIRED" ] || version_at_least "$NEWEST_GO" "$GO_REQUIRED"; }
}

# root: the newest golang-1.NN-go of bookworm-backports, the source added when missing.
install_backports_go() {
  local list=/etc/apt/sources.list.d/bookworm-backports.list codename="" pkg rc
  # shellcheck disable=SC1091 # the system's own file
  codename=$(. /etc/os-release 2>/dev/null && printf '%s' "${VERSION_CODENAME-}")
  if [ "$codename" != bookworm ]; then
    STEP_ERROR="Debian 12(bookworm)이 아니어서 backports의 Go를 설치할 수 없습니다."
    return 1
  fi
  if ! grep -rqsE '^[^#]*bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    printf 'deb http://deb.debian.org/debian bookworm-backports main\n' >"$list"
    detail "bookworm-backports 저장소를 추가했습니다."
  fi
  export DEBIAN_FRONTEND=noninteractive
  NET_DOWN=0
  detail "패키지 목록 갱신 중 (apt-get update)..."
  apt-get "${APT_OPTIONS[@]}" update </dev/null 2>&1 | indent
  APT_REFRESHED=1
  pkg=$(apt-cache pkgnames golang-1. 2>/dev/null | grep -E '^golang-1\.[0-9]+-go$' | sort -V | tail -n 1)
  if [ -z "$pkg" ]; then
    [ "$NET_DOWN" = 1 ] && net_notice
    STEP_ERROR="bookworm-backports에서 Go 패키지를 찾지 못했습니다."
    return 1
  fi
  detail "$pkg 설치 중 (bookworm-backports)..."
  apt-get "${APT_OPTIONS[@]}" install -t bookworm-backports "$pkg" </dev/null 2>&1 | indent
  rc=${PIPESTATUS[0]}
  if [ "$rc" != 0 ]; then
    [ "$NET_DOWN" = 1 ] && net_notice
    STEP_ERROR="$pkg 설치 실패 (ExitCode: $rc)"
    return 1
  fi
}

step_go() {
  if go_satisfied; then
    detail "golang-go 이미 정상 설치되어 있습니다."
    detail "설치된 Go: $NEWEST_GO${GO_REQUIRED:+ (백엔드 요구: $GO_REQUIRED 이상)}"
    return 0
  fi
  if [ -z "$NEWEST_GO" ]; then
    step_package golang-go /usr/lib/go/bin/go || return 1
    go_satisfied && return 0
  fi
  detail "백엔드가 Go $GO_REQUIRED 이상을 요구합니다 (설치된 Go: ${NEWEST_GO:-없음}). 새 Go를 설치합니다..."
  if [ "$IS_ROOT" != 1 ]; then
    STEP_ERROR="관리자 권한이 없어 Go를 설치하지 못했습니다."
    return 1
  fi
  install_backports_go || return 1
  if ! go_satisfied; then
    STEP_ERROR="설치 후에도 Go $GO_REQUIRED 이상을 찾지 못했습니다. (설치된 Go: ${NEWEST_GO:-없음})"
    return 1
  fi
  detail "설치된 Go: $NEWEST_GO"
}

# Whether MinIO still has to be downloaded and nothing could download it.
needs_download_tool() {
  [ ! -x "$HOME/.local/bin/minio" ] && ! command -v curl >/dev/null 2>&1 &&
    ! command -v wget >/dev/null 2>&1
}

# GDM's own idle policy: its login screen suspends an idle PC on mains power otherwise.
GDM_POLICY=/etc/dconf/db/gdm.d/95-narveli-no-suspend

gdm_needs_policy() {
  [ -d /etc/gdm3 ] && [ ! -f "$GDM_POLICY" ]
}

step_gdm() {
  if [ ! -d /etc/gdm3 ]; then
    detail "GDM 로그인 화면이 없어 건너뜁니다."
    return 0
  fi
  if [ -f "$GDM_POLICY" ]; then
    detail "로그인 화면의 자동 절전이 이미 꺼져 있습니다."
    return 0
  fi
  if [ "$IS_ROOT" != 1 ]; then
    STEP_ERROR="관리자 권한이 없어 로그인 화면의 절전 설정을 바꾸지 못했습니다."
    return 1
  fi
  if ! { mkdir -p "${GDM_POLICY%/*}" &&
    printf '%s\n' "# Narveli: the PC serves the school's backend; the login screen must not suspend it." \
      "[org/gnome/settings-daemon/plugins/power]" "sleep-inactive-ac-type='nothing'" >"$GDM_POLICY"; }; then
    STEP_ERROR="$GDM_POLICY 을(를) 쓰지 못했습니다."
    return 1
  fi
  command -v dconf >/dev/null 2>&1 && dconf update </dev/null 2>&1 | indent
  detail "로그인 화면(GDM)의 자동 절전을 껐습니다."
}

# Whether the role narveli logs in to its database over TCP with the backend's password, or
# with the template's one it replaced: then neither the role nor the database needs root.
db_ready_for_backend() {
  db_login_works "${NARVELI_DB_PASSWORD-}" || db_login_works "${NARVELI_DB_PREVIOUS_PASSWORD-}"
}

# Whether the role narveli logs in to its database on the server's socket with the password
# $1. An installation made before the socket took the password fails here, so that the root
# step adds the socket's rule.
db_login_works() {
  [ -n "$1" ] && command -v psql >/dev/null 2>&1 || return 1
  [ "$(PGPASSWORD=$1 PGCONNECT_TIMEOUT=5 PGREQUIREPEER=postgres psql -X -w -h "$PG_SOCKET_DIR" \
    -p "$PG_PORT" -U narveli -d narveli -tAc 'SELECT 1' </dev/null 2>/dev/null)" = 1 ]
}

step_database() {
  detail "PostgreSQL 서비스 기동 확인 및 접속 대기 중 (최대 1~2분 소요 가능)..."
  if [ "$IS_ROOT" = 1 ]; then
    db_setup
    return
  fi
  if db_ready_for_backend; then
    detail "narveli 사용자가 이미 존재합니다."
    detail "narveli 데이터베이스가 이미 존재합니다."
    return 0
  fi
  STEP_ERROR="관리자 권한이 없어 narveli 사용자와 데이터베이스를 만들지 못했습니다."
  return 1
}

# Whether any root step has work to do. Asked as the user, with nothing printed.
root_work_needed() {
  command -v git >/dev/null 2>&1 || return 0
  go_satisfied || return 0
  package_ok redis-server /usr/bin/redis-server || return 0
  [ -n "$(pg_home)" ] || return 0
  db_ready_for_backend || return 0
  gdm_needs_policy && return 0
  needs_download_tool && return 0
  return 1
}

# The steps that may need root: run as root, or as the user when nothing needs it.
root_steps() {
  step "Git 설치 확인" step_git
  step "golang-go 설치" step_go
  step "redis-server 설치" step_package redis-server /usr/bin/redis-server
  if needs_download_tool; then
    step "curl 설치" step_package curl /usr/bin/curl
  fi
  step "PostgreSQL 배포판 공식 패키지 설치 (apt)" step_postgresql
  step "narveli DB 사용자 및 데이터베이스 생성" step_database
  step "로그인 화면 절전 끄기 (GDM)" step_gdm
}

# The PC's owner, the one user the update helper installs updates for: the user who passed
# the administrator's prompt for the root steps, unless the package recorded one already.
# Silent, since it is no installation step of its own.
record_owner() {
  local uid=${PKEXEC_UID-}
  [[ $uid =~ ^[1-9][0-9]{0,9}$ ]] || return 0
  [ -s /etc/tollivan/owner ] && return 0
  install -d -o root -g root -m 755 /etc/tollivan 2>/dev/null &&
    printf '%s\n' "$uid" >/etc/tollivan/owner.new 2>/dev/null &&
    chmod 644 /etc/tollivan/owner.new 2>/dev/null &&
    mv -f /etc/tollivan/owner.new /etc/tollivan/owner 2>/dev/null
  return 0
}

# The one elevation: the root's copy of this script runs the root steps. The role's password
# goes on its standard input, because pkexec clears the environment.
step_elevate() {
  local helper=${NARVELI_ROOT_HELPER-} errors rc password=no-password need_curl=0
  if [ "$CAN_ROOT" != 1 ]; then
    STEP_ERROR="관리자 권한을 요청할 수 없어 설치가 필요한 항목을 건너뜁니다."
    return 1
  fi
  if [ -z "$helper" ] || [ ! -f "$helper" ]; then
    STEP_ERROR="관리자 작업 스크립트를 찾을 수 없습니다."
    return 1
  fi
  [ -n "${NARVELI_DB_PASSWORD+set}" ] && password=with-password
  needs_download_tool && need_curl=1
  detail "관리자 권한이 필요한 작업을 한 번에 실행합니다. 인증 창이 뜨면 비밀번호를 입력해주세요."
  errors=$(mktemp 2>/dev/null) || errors=/dev/null
  printf '%s\n' "${NARVELI_DB_PASSWORD-}" |
    pkexec /bin/bash "$helper" --root-steps "$START_US" "${GO_REQUIRED:-none}" "$password" \
      "$need_curl" 2>"$errors"
  rc=${PIPESTATUS[1]}
  if [ "$errors" != /dev/null ]; then
    indent <"$errors"
    rm -f "$errors"
  fi
  # pkexec answers 126 when the prompt was dismissed and 127 when no one could authorise.
  if [ "$rc" = 126 ] || [ "$rc" = 127 ]; then
    STEP_ERROR="관리자 권한 요청이 거부되었거나 인증할 수 없어 실행하지 못했습니다. (pkexec ExitCode: $rc)"
    return 1
  fi
  if [ "$rc" != 0 ]; then
    STEP_ERROR="관리자 작업 실패 (ExitCode: $rc)"
    return 1
  fi
}

main() {
  if [ -z "${HOME:-}" ]; then
    HOME=$(getent passwd "$(id -u)" | cut -d: -f6)
    export HOME
  fi
  say "🚀 인프라 설치 스크립트 시작"
  step "패키지 관리자(apt-get) 확인" step_package_manager
  add_shims_path
  GO_REQUIRED=$(go_required)
  if [ "$IS_ROOT" != 1 ] && root_work_needed; then
    step "관리자 권한 작업 (패키지 / 데이터베이스 / 절전 설정)" step_elevate
  else
    root_steps
  fi
  step "minio 설치" step_minio
  step "백그라운드 자동 구동 (Redis / MinIO 서비스)" step_background
  elapsed_since "$START_US"
  say "🎉 모든 인프라 설정 완료! (총 소요 시간: ${ELAPSED}s)"
  return 0
}

ROOT_SIDE=0

# The root's side of the one elevation: pkexec runs this file as root with --root-steps. Every
# argument is checked again here, since whoever asked is not trusted with root: the start
# time (digits), the Go version go.mod asks for, whether the password follows on standard
# input, and whether curl is needed for the user's MinIO download.
if [ "${1-}" = --root-steps ]; then
  [ "$IS_ROOT" = 1 ] || exit 2
  [[ ${2-} =~ ^[0-9]{1,20}$ ]] || exit 2
  [[ ${3-} =~ ^(none|[0-9]{1,3}(\.[0-9]{1,4}){1,2})$ ]] || exit 2
  [[ ${4-} =~ ^(with-password|no-password)$ ]] || exit 2
  [[ ${5-} =~ ^[01]$ ]] || exit 2
  START_US=$2
  GO_REQUIRED=${3#none}
  if [ "$4" = with-password ]; then
    IFS= read -r NARVELI_DB_PASSWORD
    export NARVELI_DB_PASSWORD
  fi
  ROOT_SIDE=1
  # A home that does not hold MinIO makes curl's step show whenever asked.
  if [ "$5" = 1 ]; then HOME=/nonexistent; else HOME=/root; fi
  export HOME
  step_package_manager
  root_steps
  record_owner
  exit 0
fi

main
exit 0
