#!/usr/bin/env bash
# The USB adapter pulled out in the middle of a block (QMP device_del, as
# a hand pulls the plug): the tool ends within 3 s with status 1, saying
# that the line has gone, and tries no further block. Plugged back in, the
# next run brings the board, left in the middle of that block, back and
# burns a file byte for byte.
set -euo pipefail
source "$(dirname "$0")/../e2e/lib/common.bash"
source "$(dirname "$0")/lib/guest.bash"

guest_prepare "$VANTREL"
head -c 100000 /dev/urandom >"$E2E_TMP/big.bin"
head -c 40000 /dev/urandom >"$E2E_TMP/rom.bin"
start_board line tarvo11
board=$BOARD_PID
guest_boot --usb "$BOARD_PTY" --file big.bin="$E2E_TMP/big.bin" --file rom.bin="$E2E_TMP/rom.bin"

guest_must "(vantrel -d /dev/ttyUSB0 big.bin@0x10000000 >pull.out 2>pull.err; echo \$? >pull.status) &"
# A few progress counts into the first block's data: well inside it.
guest_must -t 90 "$(guest_wait_for '[ -f pull.status ] || [ $(cat pull.out pull.err | tr "\r" "\n" | grep -c Downloading) -ge 3 ]' 80)"
guest_must '[ ! -f pull.status ] && grep -c "^Erasing block" pull.out'
[ "$GUEST_OUT" = 1 ] || fail "not in the first block when pulled: $GUEST_OUT blocks begun"
pulled=$EPOCHREALTIME
usb_pull
# Ten seconds' grace to see how long it took; a tool that never notices
# would take minutes.
guest_sh -t 20 "$(guest_wait_for '[ -f pull.status ]' 10)"
took=$(seconds_since "$pulled")
[ "$GUEST_STATUS" = 0 ] || fail "the tool had not ended 10 s after the adapter was pulled"
awk -v t="$took" 'BEGIN { exit !(t <= 3) }' || fail "the tool ended ${took}s after the adapter was pulled, expected within 3 s"
note "ended ${took}s after the pull"
guest_must 'cat pull.status; cat pull.err; tr "\r" "\n" <pull.out'
expect_guest_line 1 "the pulled run's status"
grep -qF "vantrel: /dev/ttyUSB0: the line has gone" <<<"$GUEST_OUT" ||
  fail "the pulled run did not say the line has gone: $GUEST_OUT"
[ "$(grep -c "^Erasing block" <<<"$GUEST_OUT")" = 1 ] || fail "a further block was tried after the pull: $GUEST_OUT"

usb_plug
guest_sh -t 180 'vantrel -d /dev/ttyUSB0 rom.bin@0x10040000'
expect_guest_status 0 "the run after the adapter came back"

stop_board line "$board"
expect_flash line "$E2E_TMP/rom.bin" 0x10040000 0x10000000
note "ok"
