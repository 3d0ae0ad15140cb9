#!/usr/bin/env bash
# A run with -l in real time leaves i.log and o.log holding exactly what
# vantrel-board on a pseudo-terminal sent and received, as the board's own
# trace of every byte both ways has it; the run names the board's pty
# with -d, in place of com1, and shows it as given.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

require_built "$BOARD"
E2E_DEADLINE=180
cd "$E2E_TMP"

head -c 3000 /dev/urandom >small.bin
"$BOARD" --trace trace.txt tarvo11 >board.out 2>board.err &
board=$!
wait_until "the board's pseudo-terminal" test -s board.out
mkdir logged
# The device named directly, in place of com1.
pty=$(head -1 board.out)
run_tool logged env -C logged "$VANTREL" -d "$pty" -l ../small.bin@0x10030000
expect_run_status 0
grep -qxF "Comm. device name:  $pty" "$E2E_TMP/runs/logged.out" || fail "-d $pty not shown as given"
kill -TERM "$board"
wait "$board" || fail "the board ended badly: $(cat board.err)"
hex() { od -An -tx1 -v "$@" | tr -d ' \n'; }
received=$(awk '$2 == "r" { printf "%s", $3 }' trace.txt)
sent=$(awk '$2 == "s" { printf "%s", $3 }' trace.txt)
[ -n "$received" ] && [ "$(hex logged/o.log)" = "$received" ] || fail "o.log differs from what the board received"
[ -n "$sent" ] && [ "$(hex logged/i.log)" = "$sent" ] || fail "i.log differs from what the board sent"
note "ok"
