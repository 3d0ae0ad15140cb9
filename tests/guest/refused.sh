#!/usr/bin/env bash
# Devices the tool must not take, as the guest's kernel shows them: its
# console (ttyS0, and /dev/console, which is it) is refused as the system
# console and left as it was; 8250 ports with no UART behind them (ttyS2
# and ttyS3: "uart:unknown") are refused at once, with a message that
# names the device and says no UART is there.
set -euo pipefail
source "$(dirname "$0")/../e2e/lib/common.bash"
source "$(dirname "$0")/lib/guest.bash"

guest_prepare "$VANTREL"
guest_boot

guest_sh 'grep -q "^3: uart:unknown" /proc/tty/driver/serial'
expect_guest_status 0 "ttyS3 as an 8250 port with no UART"
guest_must 'stty -g -F /dev/ttyS0'
console_before=$GUEST_OUT
no_uart="no serial port behind it (the kernel found no UART there)"
while IFS='|' read -r device said; do
  guest_sh "head -c 100 /dev/zero >rom.bin; vantrel -d $device rom.bin@0x10000000"
  expect_guest_status 1 "$device"
  expect_guest_line "vantrel: $device: $said" "$device"
  expect_guest_line "Cannot open device: $device" "$device"
  # Refused before anything was said to it: no look for a target.
  ! grep -qF "Checking target" <<<"$GUEST_OUT" || fail "$device: the tool looked for a target there"
done <<EOF_CASES
/dev/ttyS0|refused: it is the system console (ttyS0)
/dev/console|refused: it is the system console
/dev/ttyS2|$no_uart
/dev/ttyS3|$no_uart
EOF_CASES
guest_must 'stty -g -F /dev/ttyS0'
[ "$GUEST_OUT" = "$console_before" ] || fail "the console's settings changed: $console_before before, $GUEST_OUT after"
note "ok"
