#!/usr/bin/env bash
# The far side of the line hangs up while terminal mode runs: one notice,
# then terminal mode says that it waits for the line, keys typed meanwhile
# go nowhere, and ALT-X still leaves. The second -y finds the line still
# gone and waits; once the same path leads to a line again (a link,
# repointed as udev repoints a /dev/serial/by-id name) it goes on there.
# After ALT-X the download run identifies on that line, and when that one
# goes too, the countdown ends at once, naming the line.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

line=$E2E_TMP/line
start_peer first --close-after-ms 300
first=$PEER_PID
ln -s "$PEER_PATH" "$line"

pane_start yakk env VANTREL_COM1="$line" "$VANTREL" -y -y
wait_screen yakk "Hit ALT-X to exit!"
wait_console_raw yakk
wait_screen yakk "vantrel: $line: the line has gone ("
wait_screen yakk "[com1 has gone: waiting for it to come back (ALT-X leaves)]"
wait_until "the peer to end after its hang-up" dead "$first"
alive "$(pane_pid yakk)" || fail "vantrel ended after the hang-up"
send_text yakk "typed while gone"
send_key yakk M-x
waits_told() { [ "$(screen yakk | grep -cF "[com1 has gone: waiting")" = "$1" ]; }
wait_until "the second -y to wait for the line" waits_told 2

start_peer second --echo --record "$E2E_TMP/second.rec"
second=$PEER_PID
ln -sfn "$PEER_PATH" "$line"
wait_screen yakk "vantrel: $line: the line is back"
wait_screen yakk "[com1 is back]"
send_text yakk "hello"
wait_screen yakk "hello"  # the peer's echo: the terminal runs on the new line
wait_until "the second peer to hear hello" file_is "$E2E_TMP/second.rec" "hello"

send_key yakk M-x
wait_screen yakk "Checking target (53)"
kill -TERM "$second"
wait_pane_done yakk

expect_status yakk 1
expect_screen yakk "Error: The line to the target has gone: com1"
expect_no_screen yakk "Checking target (50)"
expect_no_screen yakk "User abort!"
expect_no_screen yakk "Cannot open device"
expect_console_restored yakk
notices=$(screen yakk | grep -cF "the line has gone" || true)
[ "$notices" = 2 ] || fail "the line's going was told $notices times, expected once for each line"
hits=$(screen yakk | grep -cF "Hit ALT-X to exit!" || true)
[ "$hits" = 2 ] || fail "terminal mode ran $hits times, expected once for each -y"
note "ok"
