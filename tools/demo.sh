#!/usr/bin/env bash
# The demo of ./tavo demo: the simulator's demo world in the background, then the everyday job
# with tavocli (list the loggers, identify one, upload its memory, export the CSV), and where the
# files are. TAVO_DEMO_REALTIME=1 runs the simulator in real time instead of as fast as it can;
# TAVO_BUILD_DIR chooses the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${TAVO_BUILD_DIR:-build}/bin
SIM=$BIN/tavosim
CLI=$BIN/tavocli

say() { printf '\n[demo] %s\n' "$*"; }
fail() { printf '[demo] %s\n' "$*" >&2; exit 1; }

[ -x "$SIM" ] || fail "$SIM is not built (./tavo build)"
[ -x "$CLI" ] || fail "$CLI is not built (./tavo build)"

work=$(mktemp -d)
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_sim EXIT
trap 'printf "\n[demo] interrupted; the simulator is stopped\n" >&2; exit 130' INT TERM

# Runs one tavocli step; a failure ends the demo with the step, its exit code's meaning and, when
# the simulator is gone, what it said.
cli() {
  local rc=0
  "$CLI" "$@" || rc=$?
  [ "$rc" -eq 0 ] && return 0
  local meaning
  case $rc in
    1) meaning="no reply" ;;
    3) meaning="no data" ;;
    4) meaning="cancelled" ;;
    *) meaning="error" ;;
  esac
  if [ "$rc" -ne 4 ] && ! kill -0 "$sim_pid" 2>/dev/null; then
    printf '[demo] the simulator ended:\n' >&2
    cat "$work/sim.err" >&2
  fi
  fail "'tavocli $*' failed with exit code $rc ($meaning); the simulator is stopped"
}

speed=--fast
[ "${TAVO_DEMO_REALTIME:-0}" = 1 ] && speed=
say "starting the simulator with the demo world (tavosim/scenarios/demo.json)"
# In a session of its own, so that Ctrl-C reaches only tavocli, which cancels cleanly while the
# simulator still answers; stop_sim ends it.
detach=
command -v setsid >/dev/null 2>&1 && detach=setsid
$detach "$SIM" --scenario tavosim/scenarios/demo.json --port 0 $speed >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
url=
for _ in $(seq 100); do
  url=$(grep -o 'rfc2217://[^ ]*' "$work/sim.out" 2>/dev/null | head -n 1 || true)
  [ -n "$url" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.err" >&2; fail "the simulator ended"; }
  sleep 0.1
done
[ -n "$url" ] || fail "the simulator did not report its port within 10 s"
export TAVO_DONGLE=$url
echo "dongle: $TAVO_DONGLE"

say "tavocli list: the loggers in radio range"
cli list --wait 5 >"$work/list.txt"
cat "$work/list.txt"
# Cold Room stores its values as floats (data format 2), so the table shows plain numbers; the
# 16-bit loggers of format 1 mark each value with "?F:1?".
serial=$(grep -o '^#01B004' "$work/list.txt" || true)
[ -n "$serial" ] || serial=$(grep -o '^#[0-9A-F]*' "$work/list.txt" | head -n 1 || true)
[ -n "$serial" ] || fail "no logger heard"

say "tavocli identify $serial: its status report"
cli identify "$serial"

say "tavocli upload $serial: its memory to disk, exported as CSV"
cli upload "$serial" >"$work/upload.txt"
cat "$work/upload.txt"
# The quoted file names, not the words around them: those follow the language chosen in the setup.
raw=$(grep -o "'[^']*\.z2d'" "$work/upload.txt" | head -n 1 | tr -d "'" || true)
csv=$(grep -o "'[^']*\.csv'" "$work/upload.txt" | head -n 1 | tr -d "'" || true)
[ -f "$raw" ] || fail "no raw file was stored"
[ -f "$csv" ] || fail "no CSV table was written"

say "tavocli export: the same raw file converted again, without the dongle"
cli export "$raw" "$csv"

say "files"
echo "raw data file:   $raw"
echo "CSV table:       $csv ($(wc -l <"$csv") lines)"
echo "parameters:      $(dirname "$(dirname "$raw")")/par/"
echo "first lines of the table:"
head -n 5 "$csv" | sed 's/^/    /'

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$BIN/plotix" ]; then
  say "opening the raw file in plotix"
  nohup "$BIN/plotix" "$raw" >/dev/null 2>&1 &
fi

say "tavocli import and collect --once: the raw file and every logger in range into the measurement store"
# The store is the data folder's tavo.sqlite, beside the loggers' folders.
store="$(dirname "$(dirname "$(dirname "$raw")")")/tavo.sqlite"
cli import "$raw"
cli collect --once --wait 5
say "tavocli db $serial 1: the stored series of its first channel (last lines)"
cli db "$serial" 1 >"$work/series.txt"
tail -n 5 "$work/series.txt" | sed 's/^/    /'
echo "store:           $store ($(wc -l <"$work/series.txt") values of that series)"

say "stopping the simulator"
