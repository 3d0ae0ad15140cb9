#!/usr/bin/env bash
# The board's end of a pty goes in the middle of a block, in real time:
# once killed, once by its own unplug-after knob (it ends and hangs its pty
# up, writing its flash first). Either way vantrel ends within 3 s with
# status 1 and names the line, instead of waiting a second for every flow
# byte still due; the flash holds what came before.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

require_built "$BOARD"
E2E_DEADLINE=60
cd "$E2E_TMP"
head -c 102400 /dev/urandom >rom.bin
address=0x10020000

now() { date +%s%N; }
# wait_end PID SINCE_NS: waits for PID; its status in $ended_status, the
# milliseconds since SINCE_NS in $ended_ms.
wait_end() {
  wait_until "vantrel to end after the line went" dead "$1"
  local status=0
  wait "$1" || status=$?
  ended_ms=$((($(now) - $2) / 1000000))
  ended_status=$status
}

expect_gone_told() {
  local err=$1 pty=$2
  grep -qF "vantrel: $pty: the line has gone (" "$err" || fail "no notice that the line has gone: $(cat -v "$err")"
  grep -qxF "Error: The line to the target has gone: $pty" "$err" || fail "no error naming the line: $(cat -v "$err")"
}

# Killed while its first block loads.
"$BOARD" tarvo11 >board.out 2>board.err &
board=$!
wait_until "the board's pseudo-terminal" test -s board.out
pty=$(head -1 board.out)
VANTREL_QUICK=1 "$VANTREL" -d "$pty" "rom.bin@$address" >killed.out 2>killed.err &
tool=$!
wait_until "the first block to load" grep -q "Downloading: 9" killed.err
kill -KILL "$board"
killed_at=$(now)
wait "$board" 2>/dev/null || true
wait_end "$tool" "$killed_at"
[ "$ended_status" = 1 ] || fail "status $ended_status after the board was killed, expected 1"
[ "$ended_ms" -lt 3000 ] || fail "vantrel took ${ended_ms} ms to end after the board was killed"
expect_gone_told killed.err "$pty"
if grep -q "Erasing block @ 0x10028000" killed.out; then fail "a later block was tried: $(cat killed.out)"; fi
note "killed in a block: vantrel ended ${ended_ms} ms later"

# Pulled by the board itself after 40000 bytes: the second block's.
"$BOARD" --image flash.img --fault unplug-after=40000 tarvo11 >board2.out 2>board2.err &
board=$!
wait_until "the second board's pseudo-terminal" test -s board2.out
pty=$(head -1 board2.out)
VANTREL_QUICK=1 "$VANTREL" -d "$pty" "rom.bin@$address" >pulled.out 2>pulled.err &
tool=$!
wait_until "the board to pull its line" dead "$board"
pulled_at=$(now)
wait "$board" || fail "the board ended badly: $(cat board2.err)"
wait_end "$tool" "$pulled_at"
[ "$ended_status" = 1 ] || fail "status $ended_status after the line was pulled, expected 1"
[ "$ended_ms" -lt 3000 ] || fail "vantrel took ${ended_ms} ms to end after the line was pulled"
expect_gone_told pulled.err "$pty"
[ "$(grep -c "^Block transfer ready. CRC is " pulled.out)" = 1 ] || fail "not the first block alone: $(cat pulled.out)"
cmp <(tail -c +$((0x20000 + 1)) flash.img | head -c 40000) <(head -c 40000 rom.bin) ||
  fail "the flash does not hold the 40000 bytes that came before the line went"
note "pulled in the second block: vantrel ended ${ended_ms} ms later; the flash holds the bytes before"
note "ok"
