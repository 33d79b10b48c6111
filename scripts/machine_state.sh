#!/usr/bin/env bash
# What a run of the tests or benchmarks must leave on this machine as it found it: recorded
# before the run, compared after it. The record is a text of parts, each made by one function
# below, collect_<part>, from the places kept at the head of the record; another part is one
# more function and its name in PARTS.
#
# user_files: the program's settings and state directories of the user who started the run,
# ~/.config/tollivan and ~/.local/state/tollivan (and the XDG ones where they point elsewhere):
# each entry's type, mode, owner and link target, and each file's SHA-256. A dashboard of the
# user's that runs meanwhile writes there too, and is counted as a change.
#
# Usage: scripts/machine_state.sh record FILE    before the run, in the user's own environment
#        scripts/machine_state.sh compare FILE   after it: names what differs and exits 1
set -euo pipefail

PARTS=(user_files)

# The places each part looks at. A record keeps them, so that the comparison looks at the same
# ones whatever the run did to the environment it ends in.
USER_DIRS=()
find_places() {
  local dir known
  for dir in "$HOME/.config/tollivan" "$HOME/.local/state/tollivan" \
    "${XDG_CONFIG_HOME:-$HOME/.config}/tollivan" "${XDG_STATE_HOME:-$HOME/.local/state}/tollivan"; do
    for known in "${USER_DIRS[@]}"; do
      if [ "$known" = "$dir" ]; then continue 2; fi
    done
    USER_DIRS+=("$dir")
  done
}
write_places() {
  local dir
  for dir in "${USER_DIRS[@]}"; do printf 'place user_dir %s\n' "$dir"; done
}
read_places() {  # FILE
  local word kind value
  while read -r word kind value; do
    if [ "$word" = place ] && [ "$kind" = user_dir ]; then USER_DIRS+=("$value"); fi
  done <"$1"
}

collect_user_files() {
  local dir
  for dir in "${USER_DIRS[@]}"; do
    if [ ! -e "$dir" ]; then
      printf '%s: absent\n' "$dir"
      continue
    fi
    # No times: a file written again with the same bytes is the same file.
    find "$dir" -printf '%p %y %m %u:%g %l\n' | LC_ALL=C sort
    find "$dir" -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum 2>&1 || true
  done
}

collect() {
  local part
  for part in "${PARTS[@]}"; do
    printf '== %s\n' "$part"
    "collect_$part"
  done
}

case "${1:-}:${2:-}" in
  record:?*)
    find_places
    { write_places; collect; } >"$2"
    ;;
  compare:?*)
    read_places "$2"
    now="$(mktemp)"
    trap 'rm -f "$now"' EXIT
    { write_places; collect; } >"$now"
    if ! changes="$(diff -U0 "$2" "$now")"; then
      echo "machine_state: what the run was to leave alone changed (- before, + after):" >&2
      grep -v '^@@' <<<"$changes" | tail -n +3 >&2
      exit 1
    fi
    echo "machine_state: unchanged (${PARTS[*]})"
    ;;
  *)
    echo "usage: $0 record|compare FILE" >&2
    exit 2
    ;;
esac
