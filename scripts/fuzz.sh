#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for SECONDS each (default 60), as
# many at a time as there are processors (TOLLIVAN_FUZZ_JOBS), each on a copy of its seed
# corpus so that the committed corpus stays as it is.
# Exits non-zero when a target finds a crash, a leak, a time-out or a broken invariant; the
# input that did it is kept under build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

scripts/build.sh fuzz

findings="$PWD/build/fuzz/findings"
mkdir -p "$findings"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One target a processor: each is single-threaded.
parallel="${TOLLIVAN_FUZZ_JOBS:-$(nproc)}"

fuzz_one() {  # target; its report goes to $work/<name>.report, its failure to .failed
  local target="$1" name log options=()
  name="$(basename "$target" _fuzz)"
  mkdir -p "$work/$name"
  if [ -d "fuzz/corpus/$name" ]; then cp -R "fuzz/corpus/$name/." "$work/$name/"; fi
  # Inputs longer than libFuzzer's default where a target's trouble needs length: a call
  # nested hundreds of thousands deep; a connection with several requests and bodies.
  case "$name" in
    bridge_call) options+=(-max_len=700000) ;;
    loopback_request) options+=(-max_len=65536) ;;
  esac
  log="$work/$name.log"
  {
    echo "=== fuzz: $name (${seconds} s)"
    if "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "${options[@]}" \
        -artifact_prefix="$findings/$name-" "$work/$name" >"$log" 2>&1; then
      # The last coverage line and the speed, for the record.
      grep -E '^#[0-9]+' "$log" | tail -n 1 || true
      grep -E '^stat::(number_of_executed_units|average_exec_per_sec):' "$log" || true
    else
      echo "fuzz: $name found a problem (input kept in $findings):"
      tail -n 40 "$log"
      touch "$work/$name.failed"
    fi
  } >"$work/$name.report"
}

targets=(build/fuzz/fuzz/*_fuzz)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 0.2; done
  fuzz_one "$target" &
done
wait

status=0
for target in "${targets[@]}"; do
  name="$(basename "$target" _fuzz)"
  cat "$work/$name.report"
  if [ -e "$work/$name.failed" ]; then status=1; fi
done
exit "$status"
