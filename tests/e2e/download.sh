#!/usr/bin/env bash
# The whole job in real time: vantrel burns a file of about 100 KB, starting
# inside a block, into vantrel-board on a pseudo-terminal, moving to 115200
# for the load and back to 19200; the board's flash then holds the file byte
# for byte, and the status is 0. (download_logs.sh holds the logs of a run
# to the board's trace.)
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
note "ok"
