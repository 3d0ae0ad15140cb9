#!/usr/bin/env bash
# The far side of the line hangs up while terminal mode runs: one notice,
# then terminal mode goes on, silent, with keys swallowed, until ALT-X; the
# download run after it keeps the same (now silent) line and looks for a
# target there until Ctrl-C.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

start_peer line --close-after-ms 300
peer=$PEER_PID

pane_start yakk env VANTREL_COM1="$PEER_PATH" "$VANTREL" -y
wait_screen yakk "Hit ALT-X to exit!"
wait_console_raw yakk
wait_screen yakk "vantrel: $PEER_PATH: the line has gone ("
wait_until "the peer to end after its hang-up" dead "$peer"
expect_screen yakk "); it reads as silent now"

alive "$(pane_pid yakk)" || fail "vantrel ended after the hang-up"
# Keys for a gone line must not block terminal mode: ALT-X still works.
send_text yakk "typed after the hang-up"
send_key yakk M-x
wait_screen yakk "Checking target (54)"
send_key yakk C-c
wait_pane_done yakk

expect_status yakk 1
expect_screen yakk "Comm. device name:  com1"
expect_screen yakk "User abort!"
expect_no_screen yakk "Cannot open device"
expect_no_screen yakk "typed after"
expect_console_restored yakk
notices=$(screen yakk | grep -cF "the line has gone" || true)
[ "$notices" = 1 ] || fail "the hang-up was told $notices times, expected once"
note "ok"
