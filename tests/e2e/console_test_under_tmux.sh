#!/usr/bin/env bash
# The console test on a real terminal: printable keys show as themselves,
# others as their code, q, Q and ALT-X end it with status 0, the console is
# restored, and no port is touched (com1 names a device that does not exist).
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

# case | keys (text:... literal, else a tmux key name) | line shown | not shown
cases=(
  "enter_q|text:a Enter text:q|a0x0d |"
  "tab_Q|text:Z Tab text:Q|Z0x09 |"
  "alt_x|text:b M-x|b|0x1b"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name keys shown not_shown <<<"$row"
  pane_start "$name" env VANTREL_COM1=/dev/vantrel-nonexistent "$VANTREL" -test-console
  wait_screen "$name" "Press ALT-X or q to exit."
  wait_console_raw "$name"
  for key in $keys; do
    case $key in
      text:*) send_text "$name" "${key#text:}" ;;
      *) send_key "$name" "$key" ;;
    esac
  done
  wait_pane_done "$name"
  expect_status "$name" 0
  expect_console_restored "$name"
  expect_screen_line "$name" "$shown"
  [ -z "$not_shown" ] || expect_no_screen "$name" "$not_shown"
  expect_no_screen "$name" "vantrel-nonexistent"
  expect_no_screen "$name" "Cannot open device"
done

# -t is the short form.
pane_start short env VANTREL_COM1=/dev/vantrel-nonexistent "$VANTREL" -t
wait_screen short "Press ALT-X or q to exit."
wait_console_raw short
send_text short xq
wait_pane_done short
expect_status short 0
expect_console_restored short
expect_screen_line short x
note "ok"
