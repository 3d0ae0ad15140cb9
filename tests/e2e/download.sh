#!/usr/bin/env bash
# The whole job in real time: vantrel burns a file of about 100 KB, starting
# inside a block, into vantrel-board on a pseudo-terminal, moving to 115200
# for the load and back to 19200; the board's flash then holds the file byte
# for byte, and the status is 0. A second run with -l leaves i.log and
# o.log holding exactly what the board sent and what it received; that one
# names the board's pty with -d.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

require_built "$BOARD"
E2E_DEADLINE=180
cd "$E2E_TMP"

head -c 102400 /dev/urandom >rom.bin
address=0x10020100  # inside the tarvo11's block at 0x10020000

"$BOARD" --image flash.img tarvo11 >board.out 2>board.err &
board=$!
wait_until "the board's pseudo-terminal" test -s board.out
pty=$(head -1 board.out)

run_tool burn env VANTREL_COM1="$pty" "$VANTREL" -l "rom.bin@$address"
expect_run_status 0
out=$E2E_TMP/runs/burn.out
grep -qxF "Load baud rate:     115200" "$out" || fail "the load speed is not 115200: $(cat "$out")"
for block in 0x10020100 0x10028000 0x10030000 0x10038000; do
  grep -qxF "Erasing block @ $block" "$out" || fail "no erase of the block at $block: $(cat "$out")"
done
[ "$(grep -c "^Block transfer ready. CRC is " "$out")" = 4 ] || fail "not four blocks: $(cat "$out")"

kill -TERM "$board"
wait "$board" || fail "the board ended badly: $(cat board.err)"
offset=$((address - 0x10000000))
cmp <(tail -c +$((offset + 1)) flash.img | head -c 102400) rom.bin ||
  fail "the board's flash differs from the file"
# To the load speed before the file and back after it.
switches=$(grep -ao "dev tty0 [0-9]* 8N1" o.log | tr '\n' '|')
[ "$switches" = "dev tty0 115200 8N1|dev tty0 19200 8N1|" ] || fail "speed commands sent: $switches"
# The logs against the board's own trace of every byte both ways.
head -c 3000 /dev/urandom >small.bin
"$BOARD" --trace trace.txt tarvo11 >board2.out 2>board2.err &
board=$!
wait_until "the second board's pseudo-terminal" test -s board2.out
mkdir logged
# This one names the device directly, in place of com1.
pty2=$(head -1 board2.out)
run_tool logged env -C logged "$VANTREL" -d "$pty2" -l ../small.bin@0x10030000
expect_run_status 0
grep -qxF "Comm. device name:  $pty2" "$E2E_TMP/runs/logged.out" || fail "-d $pty2 not shown as given"
kill -TERM "$board"
wait "$board" || fail "the second board ended badly: $(cat board2.err)"
hex() { od -An -tx1 -v "$@" | tr -d ' \n'; }
received=$(awk '$2 == "r" { printf "%s", $3 }' trace.txt)
sent=$(awk '$2 == "s" { printf "%s", $3 }' trace.txt)
[ -n "$received" ] && [ "$(hex logged/o.log)" = "$received" ] || fail "o.log differs from what the board received"
[ -n "$sent" ] && [ "$(hex logged/i.log)" = "$sent" ] || fail "i.log differs from what the board sent"
note "ok"
