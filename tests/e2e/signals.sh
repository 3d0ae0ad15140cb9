#!/usr/bin/env bash
# Signals sent to terminal mode. SIGINT, SIGTERM and SIGHUP are a break
# ("User abort!", status 1, no download run after it); every other signal
# whose default ends a process (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, a
# real-time one) ends it as that signal would. Either way the console's and
# the serial device's settings are restored and the device is let go: an
# ordinary user can open it again at once.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

# signal | exit status the pane's shell sees
cases=("INT|1" "TERM|1" "HUP|1" "QUIT|$((128 + 3))" "USR1|$((128 + 10))" "USR2|$((128 + 12))"
       "ALRM|$((128 + 14))" "RTMIN+2|$((128 + $(kill -l RTMIN+2)))")

for row in "${cases[@]}"; do
  IFS='|' read -r sig status <<<"$row"
  name=${sig//+/_}
  start_peer "$name"
  serial_before=$(tty_settings "$PEER_PATH")

  pane_start "$name" env VANTREL_COM1="$PEER_PATH" "$VANTREL" -y
  wait_screen "$name" "Hit ALT-X to exit!"
  wait_console_raw "$name"
  kill -s "$sig" "$(pane_pid "$name")"
  wait_pane_done "$name"

  expect_status "$name" "$status"
  if [ "$status" = 1 ]; then
    expect_screen "$name" "User abort!"
  else
    expect_no_screen "$name" "User abort!"
  fi
  expect_no_screen "$name" "Comm. device name:"
  expect_console_restored "$name"
  # Read as whoever runs the test: a slave left exclusive refuses all but root.
  serial_after=$(tty_settings "$PEER_PATH") || fail "SIG$sig: the serial device is still held"
  [ "$serial_after" = "$serial_before" ] ||
    fail "SIG$sig: serial device settings not restored: before $serial_before, after $serial_after"
done
note "ok"
