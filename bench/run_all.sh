#!/usr/bin/env bash
# Runs every benchmark of the optimised build and prints one table: each figure, the
# baseline measured in the same run, their ratio, and the aim that was set for it.
# The benchmarks run in a home made for the run (scripts/run_home.sh), and the run fails when
# the user's own settings or state of the program changed meanwhile (scripts/machine_state.sh).
# Usage: bench/run_all.sh [BUILD_DIR]   (default build/default, of the default preset)
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
# The logs outlive the run, for reading afterwards.
logs="$(mktemp -d)"
# shellcheck source=scripts/run_home.sh
source scripts/run_home.sh
machine_record="$(mktemp)"
trap 'rm -f "$machine_record"; run_home_leave' EXIT
scripts/machine_state.sh record "$machine_record" || exit 1
# What it runs: the benchmarks, the program, and the optimised integration tests for the load
# runs (the test command builds those only under the sanitizers).
cmake --build "$build" --target benchmarks tollivan install-update tollivan_integration_tests >&2 ||
  exit 1
run_home_enter || exit 1

run() {  # name, command...
  local name="$1"; shift
  echo "running $name ..." >&2
  "$@" >"$logs/$name.log" 2>&1 || echo "$name failed; see $logs/$name.log" >&2
}

run emit_log "$build/bench/bench_emit_log"
run supervisor "$build/bench/bench_supervisor_throughput"
run db_users "$build/bench/bench_db_users"
run update "$build/bench/bench_update_transfer"
run update_check "$build/bench/bench_update_check"
run window bench/window_startup.sh "$build" 5
# TOLLIVAN_BENCH_LOAD_SECONDS shortens the load run for a quick look; the figure is the 600 s one.
load_seconds="${TOLLIVAN_BENCH_LOAD_SECONDS:-600}"
run load env TOLLIVAN_LOAD_SECONDS="$load_seconds" "$build/tests/tollivan_integration_tests" --gtest_filter='LoadTest.*'
run flood "$build/tests/tollivan_integration_tests" --gtest_filter='LoadFloodTest.*'

field() {  # log, awk program
  awk "$2" "$logs/$1.log" 2>/dev/null | head -1
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'; }

row() { printf '%-34s %16s %16s %8s  %s\n' "$@"; }
row "figure" "measured" "baseline" "ratio" "aim"
row "----------------------------------" "----------------" "----------------" "--------" "----------------------"

emit=$(field emit_log '/lines\/s/ {print $2}')
row "emitLog, 4 threads (lines/s)" "$emit" "-" "-" "log stays at 1000 lines"

sup=$(field supervisor '/^dashboard: [0-9.]+ lines\/s/ {print $2}')
base=$(field supervisor '/^baseline : [0-9.]+ lines\/s/ {print $3}')
row "server lines into the log (lines/s)" "$sup" "$base" "$(ratio "$sup" "$base")" ">= 0.9x a plain reader"

ours=$(field db_users '/^GetDBUsers/ {print $5}')
psql=$(field db_users '/^psql/ {print $5}')
row "GetDBUsers listing (ms)" "$ours" "$psql" "$(ratio "$ours" "$psql")" "<= 1.5x psql"

sha=$(field update '/^computeSHA256/ {print $2}')
shabase=$(field update '/^sha256sum/ {print $2}')
row "computeSHA256, 512 MB (MB/s)" "$sha" "$shabase" "$(ratio "$sha" "$shabase")" ">= 0.9x sha256sum"
growth=$(field update '/^peak RSS/ {match($0, /growth [0-9.]+/); print substr($0, RSTART + 7, RLENGTH - 7)}')
row "download 512 MB, RSS growth (MB)" "$growth" "-" "-" "< 16 MB"
chk=$(field update_check '/^check/ {print $2}')
chkbase=$(field update_check '/^sha256sum/ {print $2}')
row "update check, 512 MB (MB/s)" "$chk" "$chkbase" "$(ratio "$chk" "$chkbase")" ">= 0.9x sha256sum"

wt=$(field window '/^tollivan/ {print $5}')
wb=$(field window '/^bare/ {print $5}')
row "window: first bound call (ms)" "$wt" "$wb" "$(ratio "$wt" "$wb")" "<= 1.1x a bare window"
mt=$(field window '/^tollivan/ {print $10}')
mb=$(field window '/^bare/ {print $10}')
extra=$(awk -v a="$mt" -v b="$mb" 'BEGIN { if (a == "" || b == "") print "-"; else printf "%.1f", (a - b) / 1024 }')
row "window: memory over bare (MB PSS)" "$extra" "-" "-" "<= 10 MB"

load=$(field load '/^load: [0-9]+ calls/ {print $2" calls, "$4" lines"}')
loadrss=$(field load '/^load: [0-9]+ calls/ {print $(NF-4)" -> "$(NF-1)" kB"}')
loadok=$(grep -q '\[  PASSED  \] 1 test' "$logs/load.log" && echo passed || echo FAILED)
row "load, $load_seconds s (8 clients, 10k lines/s)" "$loadok" "-" "-" "no failed call, all lines"
row "  calls and lines" "$load" "" "" ""
row "  RSS after the first minute -> end" "$loadrss" "" "" "flat (±2 MB)"

bodies=$(field flood '/^flood: .* bodies/ {print $(NF-4)" -> "$(NF-1)" kB"}')
bodiesin=$(field flood '/^flood: .* bodies/ {print $(NF-8)" kB"}')
slow=$(field flood '/^flood: .* slow/ {print $(NF-4)" -> "$(NF-1)" kB"}')
floodok=$(grep -q '\[  PASSED  \] 1 test' "$logs/flood.log" && echo passed || echo FAILED)
row "flood of the loopback bridge" "$floodok" "-" "-" "calls answered after each"
row "  20 x (5 MB + 50 MB) bodies, RSS" "$bodies" "" "" "flat"
row "  accepted from the 40 bodies" "$bodiesin" "" "" "~64 KiB a body"
row "  5 x 40 slow connections, RSS" "$slow" "" "" "flat"
# The package a school installs, made here by CPack from this build.
pkgdir="$(mktemp -d)"
(cd "$build" && cpack -G DEB -B "$pkgdir" >/dev/null 2>&1)
deb="$(ls "$pkgdir"/tollivan_*_amd64.deb 2>/dev/null | head -1)"
if [ -n "$deb" ]; then
  debmb=$(awk -v b="$(stat -c %s "$deb")" 'BEGIN { printf "%.1f", b / 1048576 }')
  instmb=$(awk -v k="$(dpkg-deb -f "$deb" Installed-Size)" 'BEGIN { printf "%.1f", k / 1024 }')
  row "Debian package (MB)" "$debmb" "-" "-" "<= 8 MB"
  row "  installed (MB)" "$instmb" "" "" ""
else
  row "Debian package (MB)" "FAILED" "-" "-" "<= 8 MB"
fi
rm -rf "$pkgdir"

# Two figures take a whole system or the whole test command; their scripts record them.
figures="$TOLLIVAN_CACHE_DIR/figures"
if [ -s "$figures/fresh-run-command" ]; then
  read -r secs when commit <"$figures/fresh-run-command"
  row "run command, fresh Debian 12 (min)" "$(awk -v s="$secs" 'BEGIN { printf "%.1f", s / 60 }')" \
    "-" "-" "<= 6 min"
  row "  recorded" "$when $commit" "" "" "scripts/check_fresh_system.sh"
else
  row "run command, fresh Debian 12 (min)" "not recorded" "-" "-" "scripts/check_fresh_system.sh"
fi
if [ -s "$figures/test-command" ]; then
  # The last two runs: the second of two on the same commit is the one that counts.
  read -r secs status when commit < <(tail -n 1 "$figures/test-command")
  prev=$(tail -n 2 "$figures/test-command" | head -n 1)
  label="test command, last run (min)"
  if [ "$(wc -l <"$figures/test-command")" -ge 2 ] && [ "$(echo "$prev" | awk '{print $4}')" = "$commit" ]; then
    label="test command, second run (min)"
  fi
  row "$label" "$(awk -v s="$secs" 'BEGIN { printf "%.1f", s / 60 }')" "-" "-" "<= 15 min"
  row "  recorded" "$when $commit, status $status" "" "" "scripts/test.sh"
else
  row "test command (min)" "not recorded" "-" "-" "scripts/test.sh"
fi
echo "logs: $logs" >&2
scripts/machine_state.sh compare "$machine_record" >&2
