#!/usr/bin/env bash
# Ctrl-C typed in terminal mode is a break: "User abort!", status 1, no
# download run after it, and the console and the serial device are restored.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

start_peer line --record "$E2E_TMP/line.record"
serial_before=$(tty_settings "$PEER_PATH")

pane_start yakk env VANTREL_COM1="$PEER_PATH" "$VANTREL" -y
wait_screen yakk "Hit ALT-X to exit!"
wait_console_raw yakk
send_key yakk C-c
wait_pane_done yakk

expect_status yakk 1
expect_screen yakk "User abort!"
expect_no_screen yakk "Comm. device name:"
expect_console_restored yakk
# Ctrl-C is a signal here, not a byte for the line.
[ ! -s "$E2E_TMP/line.record" ] || fail "the line received $(cat -v "$E2E_TMP/line.record")"
serial_after=$(tty_settings "$PEER_PATH")
[ "$serial_after" = "$serial_before" ] ||
  fail "serial device settings not restored: before $serial_before, after $serial_after"
note "ok"
