#!/usr/bin/env bash
# Terminal mode on a real terminal with real keys: what is typed goes to the
# line and what the line sends comes up on the screen; ALT-X leaves, the
# download run follows (on com2, which names no device), and both the
# console and the serial device are left as they were found.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

start_peer line --echo --record "$E2E_TMP/line.record"
# Neither the pty's default 38400 nor the download run's 19200.
stty -F "$PEER_PATH" 57600
serial_before=$(tty_settings "$PEER_PATH")

pane_start yakk env VANTREL_COM1="$PEER_PATH" VANTREL_COM2=/dev/vantrel-nonexistent "$VANTREL" -y -d com2
wait_screen yakk "Hit ALT-X to exit!"
wait_console_raw yakk
# Terminal mode runs at the speed the port already had (read through the
# peer: the tool holds the slave exclusive).
speed=$(speed_bits "$(peer_settings)")
[ "$speed" = 1001 ] || fail "terminal mode runs at speed bits $speed, expected the port's own 57600 (1001)"

send_text yakk hello
# The console does not echo (raw mode), so "hello" on the screen is the
# line's echo, shown by the terminal.
wait_screen yakk hello
wait_until "the line to receive exactly \"hello\"" file_is "$E2E_TMP/line.record" hello

send_key yakk M-x
wait_pane_done yakk

expect_status yakk 1
expect_screen yakk "Comm. device name:  com2"
expect_screen yakk "Cannot open device: com2"
expect_console_restored yakk
# ALT-X is the tool's own key: none of it may reach the line.
file_is "$E2E_TMP/line.record" hello ||
  fail "the line received $(cat -v "$E2E_TMP/line.record"), expected exactly hello"
serial_after=$(tty_settings "$PEER_PATH")
[ "$serial_after" = "$serial_before" ] ||
  fail "serial device settings not restored: before $serial_before, after $serial_after"
note "ok"
