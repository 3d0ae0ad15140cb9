#!/usr/bin/env bash
# Terminal mode shows what the line sends, as it comes, and never echoes
# what is typed itself: on a line that does not echo, typed keys reach the
# line and do not appear on the screen.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

start_peer line --send 'board says hi\r\n' --record "$E2E_TMP/line.record"

# The run after terminal mode fails at once on com2, which names no device.
pane_start yakk env VANTREL_COM1="$PEER_PATH" VANTREL_COM2=/dev/vantrel-nonexistent "$VANTREL" -y -d com2
wait_screen yakk "board says hi"
wait_console_raw yakk

send_text yakk typed
wait_until "the line to receive exactly \"typed\"" file_is "$E2E_TMP/line.record" typed
send_key yakk M-x
wait_pane_done yakk

expect_status yakk 1
expect_console_restored yakk
expect_no_screen yakk typed
file_is "$E2E_TMP/line.record" typed ||
  fail "the line received $(cat -v "$E2E_TMP/line.record"), expected exactly typed"
note "ok"
