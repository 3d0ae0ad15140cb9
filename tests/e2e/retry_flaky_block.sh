#!/usr/bin/env bash
# A block that fails once, tried again, in real time: vantrel-board on a
# pseudo-terminal flips a bit of its first load only (flaky=1); without
# VANTREL_RETRY the CRC error ends the run with status 1, with
# VANTREL_RETRY=1 the block is erased and loaded again, the run ends with
# status 0 and the board's flash holds the file byte for byte. Quick
# exchanges keep it short.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

require_built "$BOARD"
E2E_DEADLINE=90
cd "$E2E_TMP"

head -c 2000 /dev/urandom >rom.bin
address=0x10020000  # the tarvo11's load address: one block

# One board for each run: the flaky load is its first.
for name in once retry; do
  rm -f board.out o.log
  "$BOARD" --image "$name.img" --fault flaky=1 tarvo11 >board.out 2>board.err &
  board=$!
  wait_until "the board's pseudo-terminal" test -s board.out
  pty=$(head -1 board.out)
  retry=()
  [ "$name" = once ] || retry=(VANTREL_RETRY=1)
  run_tool "$name" env VANTREL_COM1="$pty" VANTREL_QUICK=1 "${retry[@]}" "$VANTREL" -l rom.bin
  expect_run_status "$([ "$name" = once ] && echo 1 || echo 0)"
  cp o.log "$name.o.log"
  kill -TERM "$board"
  wait "$board" || fail "the board ended badly: $(cat board.err)"
done

out=$E2E_TMP/runs/once.out
grep -q "^Error: CRC error. Expected " "$out" || fail "once: no CRC error: $(cat "$out")"
! grep -q "again" "$out" || fail "once: tried again without the variable: $(cat "$out")"
[ "$(grep -ac "^E 0x10020000" once.o.log)" = 1 ] || fail "once: not one erase"

out=$E2E_TMP/runs/retry.out
grep -q "^Error: CRC error. Expected " "$out" || fail "retry: no CRC error: $(cat "$out")"
grep -qxF "Trying block @ 0x10020000 again (attempt 2 of 2)" "$out" || fail "retry: no second attempt: $(cat "$out")"
[ "$(grep -c "^Erasing block @ 0x10020000$" "$out")" = 2 ] || fail "retry: not two erases said: $(cat "$out")"
grep -q "^Block transfer ready. CRC is " "$out" || fail "retry: the block never came through: $(cat "$out")"
[ "$(grep -ac "^E 0x10020000" retry.o.log)" = 2 ] || fail "retry: not two erases sent"
[ "$(grep -ac "^L 0x10020000 2000" retry.o.log)" = 2 ] || fail "retry: not two loads sent"
offset=$((address - 0x10000000))
cmp <(tail -c +$((offset + 1)) retry.img | head -c 2000) rom.bin || fail "retry: the board's flash differs from the file"
note "ok"
