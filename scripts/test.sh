#!/usr/bin/env bash
# Sets the machine up, builds what the suites need and runs every suite: the page's unit and
# end-to-end tests against the optimised program, every C++ suite under AddressSanitizer with
# UndefinedBehaviorSanitizer, the concurrency-heavy ones under ThreadSanitizer as well, and a
# short run of every fuzz target. Compilations come from ccache and Go's builds from a cache
# in the user's home, so a second run, even in a fresh clone, mostly links.
#
# Two lanes share the machine: the suites that need it to themselves (the page's end-to-end
# tests, the Windows program's under Wine, then the C++ suites with port 5200, real servers,
# the installations, the window) run one after another, and the self-contained ones (unit
# tests, the C++ database suites on clusters of their own, fuzzing, the Windows build's unit
# tests under Wine) beside them, at a lower priority.
#
# Every suite runs in a home made for this run (scripts/run_home.sh), and the run fails when
# what it must leave alone changed meanwhile (scripts/machine_state.sh): the user's own
# settings and state of the program.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
stage() { printf '=== %s (%s, %d s in)\n' "$1" "$(date +%T)" "$((SECONDS - started))"; }
# shellcheck source=scripts/run_home.sh
source scripts/run_home.sh
machine_record="$(mktemp)"
lane=""
trap 'rm -f "$machine_record" "$lane"; run_home_leave' EXIT
scripts/machine_state.sh record "$machine_record"

stage "setup"
scripts/setup.sh --tests
scripts/setup_frontend.sh
scripts/setup_demo.sh

export GOCACHE="${GOCACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tollivan/go-build}"

stage "build: asan, every suite"
scripts/build.sh asan
stage "build: tsan, the suites it runs"
scripts/build.sh tsan tollivan_unit_tests tollivan_integration_tests
stage "build: default, the program, its window's test build and the benchmarks"
scripts/build.sh default tollivan tollivan-automation-test install-update benchmarks
stage "build: fuzz"
scripts/build.sh fuzz
stage "build: windows, the program and its tests"
scripts/build.sh windows
# Both lanes run Windows programs; neither builds them again.
export TOLLIVAN_WINDOWS_BUILT=1

# From here on nothing reaches the user's own files: HOME, the XDG directories and TMPDIR are
# the run's own.
run_home_enter
status=0
stage "tests: frontend, unit"
(cd frontend && npm test) || status=1
jobs="$(nproc)"
# Suites of the machine label that bring their own PostgreSQL cluster, loopback peers and
# ports and touch nothing shared: they run in the self-contained lane.
own_ports='^(AccountsDb|UserListingDb|AdminDb|DocumentsDb|DatabaseOutage|SchoolLogin|HelpRequest|UpdateTest|UpdateTransferTest|LoopbackTest)\.'
lane="$(mktemp)"
# Of those, the ones the tsan preset runs.
own_ports_tsan='^(UpdateTransferTest|LoopbackTest)\.'
e2e() {
  (cd frontend &&
    TOLLIVAN_BIN="$PWD/../build/default/src/tollivan" \
    TOLLIVAN_AUTOMATION_BIN="$PWD/../build/default/tests/tollivan-automation-test" npm run e2e -- "$@")
}
(
  # This lane yields the processor to the other, whose tests wait on real time.
  renice -n 10 -p "$BASHPID" >/dev/null 2>&1 || true
  lane_status=0
  echo "=== tests: asan, self-contained ($(date +%T))"
  ctest --preset asan -LE machine -j "$jobs" || lane_status=1
  ctest --preset asan -L machine -R "$own_ports" || lane_status=1
  echo "=== tests: tsan, self-contained ($(date +%T))"
  ctest --preset tsan -LE machine -j "$jobs" || lane_status=1
  ctest --preset tsan -L machine -R "$own_ports_tsan" || lane_status=1
  echo "=== fuzz: every target for 10 s ($(date +%T))"
  scripts/fuzz.sh 10 || lane_status=1
  echo "=== tests: Windows, under Wine ($(date +%T))"
  scripts/test_windows.sh || lane_status=1
  exit "$lane_status"
) >"$lane" 2>&1 &
self_contained=$!

# The page's end-to-end tests wait on real time (a start within seconds, a lock after a
# reload): they have the machine's processor first, the other lane only what they leave.
stage "tests: frontend, end to end"
e2e || status=1
stage "tests: the Windows program under Wine, its page in Chromium"
scripts/test_windows_program.sh || status=1
for preset in asan tsan; do
  stage "tests: $preset, on the machine"
  ctest --preset "$preset" -L machine -E "$own_ports" || status=1
done
stage "tests: the self-contained lane, run beside the above"
wait "$self_contained" || status=1
cat "$lane"
stage "the user's own files, as the run found them"
scripts/machine_state.sh compare "$machine_record" || status=1
stage "done, status $status"
# The whole command's time, for bench/run_all.sh; a second run on an unchanged tree is the
# figure that counts.
figures="$TOLLIVAN_CACHE_DIR/figures"
mkdir -p "$figures"
echo "$((SECONDS - started)) $status $(date -u +%FT%TZ) $(git rev-parse --short HEAD 2>/dev/null)" \
  >>"$figures/test-command"
exit "$status"
