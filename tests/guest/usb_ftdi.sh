#!/usr/bin/env bash
# The tool on a USB adapter, the kernel's ftdi_sio on an FTDI chip that
# QEMU emulates, its line a pseudo-terminal of the host with vantrel-board
# at its end. A file burnt at 115200, faithful and then quick, is in the
# board's flash byte for byte. While the tool runs the adapter's latency
# timer is 1 ms (low latency asked of the driver); after, it is back to
# what it was.
set -euo pipefail
source "$(dirname "$0")/../e2e/lib/common.bash"
source "$(dirname "$0")/lib/guest.bash"

guest_prepare "$VANTREL"
head -c 40000 /dev/urandom >"$E2E_TMP/rom.bin"
start_board line tarvo11
board=$BOARD_PID
guest_boot --usb "$BOARD_PTY" --file rom.bin="$E2E_TMP/rom.bin"

timer=/sys/class/tty/ttyUSB0/device/latency_timer
# A real FT232 starts at 16 ms; QEMU's reads 0, which low latency would
# not need to change.
guest_must "echo 16 >$timer"
started=$EPOCHREALTIME
guest_must "(vantrel -d /dev/ttyUSB0 rom.bin@0x10000000 >burn.out 2>burn.err; echo \$? >burn.status) &"
guest_must -t 60 "$(guest_wait_for '[ -f burn.status ] || cat burn.out burn.err | grep -q Downloading')"
guest_must "cat $timer; [ ! -f burn.status ]"
[ "$GUEST_OUT" = 1 ] || fail "the latency timer was $GUEST_OUT during the download, expected 1"
guest_must -t 180 "$(guest_wait_for '[ -f burn.status ]' 170)"
note "40000 bytes through ttyUSB0 in $(seconds_since "$started")s"
guest_must 'cat burn.status burn.err'
expect_guest_status 0 "the faithful burn through ttyUSB0"
[ "$(head -1 <<<"$GUEST_OUT")" = 0 ] || fail "the faithful burn through ttyUSB0 failed: $GUEST_OUT"
guest_must "cat $timer"
[ "$GUEST_OUT" = 16 ] || fail "the latency timer was $GUEST_OUT after the run, expected 16 as before it"

guest_sh -t 180 'VANTREL_QUICK=1 vantrel -d /dev/ttyUSB0 rom.bin@0x10040000'
expect_guest_status 0 "the quick burn through ttyUSB0"
note "40000 bytes through ttyUSB0, quick, in ${GUEST_SECONDS}s"

stop_board line "$board"
expect_flash line "$E2E_TMP/rom.bin" 0x10000000 0x10000000
expect_flash line "$E2E_TMP/rom.bin" 0x10040000 0x10000000
note "ok"
