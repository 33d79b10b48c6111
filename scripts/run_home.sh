#!/usr/bin/env bash
# A home made for one run of tests or benchmarks: HOME, XDG_CONFIG_HOME, XDG_STATE_HOME,
# XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and TMPDIR point into a fresh directory, so
# that nothing run there reads or writes the user's own settings, state or dashboard lock,
# whether or not it sets them itself. The caches the scripts share on purpose stay where they
# were: ccache's, Go's build cache (GOCACHE), npm's, and the project's own under
# ~/.cache/tollivan (TOLLIVAN_CACHE_DIR: the recorded figures, the Windows libraries, the Wine
# prefixes and the tools kept with them).
#
# Sourced by a runner (scripts/test.sh, bench/run_all.sh): run_home_enter points the runner's
# environment into a new directory, RUN_HOME, which run_home_leave removes.
# Run with a command (ctest's launcher of every test): runs it in a home of its own and
# removes that home when it ends.
# Usage: scripts/run_home.sh COMMAND [ARG...]

# The shared caches, found from the environment as it was before the switch.
run_home_keep_caches() {
  local cache="${XDG_CACHE_HOME:-$HOME/.cache}"
  export TOLLIVAN_CACHE_DIR="${TOLLIVAN_CACHE_DIR:-$cache/tollivan}"
  export GOCACHE="${GOCACHE:-$TOLLIVAN_CACHE_DIR/go-build}"
  export npm_config_cache="${npm_config_cache:-$HOME/.npm}"
  # npm's own settings (a registry, a proxy) are read where the user keeps them.
  if [ -z "${npm_config_userconfig:-}" ] && [ -f "$HOME/.npmrc" ]; then
    export npm_config_userconfig="$HOME/.npmrc"
  fi
  if [ -z "${CCACHE_DIR:-}" ] && [ -z "${RUN_HOME_COMPILES_NOTHING:-}" ] &&
    command -v ccache >/dev/null; then
    CCACHE_DIR="$(ccache -k cache_dir)" || return 1
    export CCACHE_DIR
  fi
}

run_home_enter() {
  local base="${TMPDIR:-/tmp}"
  run_home_keep_caches || return 1
  RUN_HOME="$(mktemp -d "$base/tollivan-run.XXXXXX")" || return 1
  # Laid out as a machine's own: the temporary directory open to every user as /tmp is (tests
  # hand directories in it to other users), the home and the runtime directory private.
  mkdir -p "$RUN_HOME/home/.config" "$RUN_HOME/home/.local/state" "$RUN_HOME/home/.local/share" \
    "$RUN_HOME/home/.cache" "$RUN_HOME/run" "$RUN_HOME/tmp" &&
    chmod 0755 "$RUN_HOME" && chmod 0700 "$RUN_HOME/home" "$RUN_HOME/run" &&
    chmod 1777 "$RUN_HOME/tmp" || return 1
  export HOME="$RUN_HOME/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_STATE_HOME="$HOME/.local/state"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  export XDG_RUNTIME_DIR="$RUN_HOME/run" TMPDIR="$RUN_HOME/tmp"
}

run_home_leave() {
  if [ -n "${RUN_HOME:-}" ] && [ -d "$RUN_HOME" ]; then
    # Go's module cache, for one, is read-only.
    chmod -R u+w "$RUN_HOME" 2>/dev/null || true
    rm -rf "$RUN_HOME" || true
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
  fi
  # A test compiles nothing: asking ccache where its cache is would cost every test a start
  # of it.
  RUN_HOME_COMPILES_NOTHING=1 run_home_enter
  trap run_home_leave EXIT
  status=0
  "$@" || status=$?
  exit "$status"
fi
