#!/usr/bin/env bash
# The tool on the kernel's 8250 driver: the guest's ttyS1 is a 16550 whose
# line is a pseudo-terminal of the host with vantrel-board at its end. A
# file burnt at 115200, with the faithful exchanges and again with the
# quick ones, is in the board's flash byte for byte: the driver takes the
# speed switches and carries every byte both ways.
set -euo pipefail
source "$(dirname "$0")/../e2e/lib/common.bash"
source "$(dirname "$0")/lib/guest.bash"

guest_prepare "$VANTREL"
head -c 40000 /dev/urandom >"$E2E_TMP/rom.bin"
start_board line tarvo11
board=$BOARD_PID
guest_boot --ttyS1 "$BOARD_PTY" --file rom.bin="$E2E_TMP/rom.bin"

guest_sh -t 180 'vantrel -d /dev/ttyS1 rom.bin@0x10000000'
expect_guest_status 0 "the faithful burn through ttyS1"
expect_guest_line "Load baud rate:     115200" "the faithful burn through ttyS1"
expect_guest_line "Erasing block @ 0x10008000" "the faithful burn through ttyS1"
note "40000 bytes through ttyS1 in ${GUEST_SECONDS}s"
guest_sh -t 180 'VANTREL_QUICK=1 vantrel -d /dev/ttyS1 rom.bin@0x10040000'
expect_guest_status 0 "the quick burn through ttyS1"
note "the same, quick, in ${GUEST_SECONDS}s"

stop_board line "$board"
expect_flash line "$E2E_TMP/rom.bin" 0x10000000 0x10000000
expect_flash line "$E2E_TMP/rom.bin" 0x10040000 0x10000000
note "ok"
