#!/usr/bin/env bash
# SIGINT, SIGTERM and SIGHUP sent to terminal mode: each is a break ("User
# abort!", status 1, no download run after it), and the console's and the
# serial device's settings are restored.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

for sig in INT TERM HUP; do
  start_peer "$sig"
  serial_before=$(tty_settings "$PEER_PATH")

  pane_start "$sig" env VANTREL_COM1="$PEER_PATH" "$VANTREL" -y
  wait_screen "$sig" "Hit ALT-X to exit!"
  wait_console_raw "$sig"
  kill -s "$sig" "$(pane_pid "$sig")"
  wait_pane_done "$sig"

  expect_status "$sig" 1
  expect_screen "$sig" "User abort!"
  expect_no_screen "$sig" "Comm. device name:"
  expect_console_restored "$sig"
  serial_after=$(tty_settings "$PEER_PATH")
  [ "$serial_after" = "$serial_before" ] ||
    fail "SIG$sig: serial device settings not restored: before $serial_before, after $serial_after"
done
note "ok"
