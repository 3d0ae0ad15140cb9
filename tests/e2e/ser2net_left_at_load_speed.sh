#!/usr/bin/env bash
# A run ended by a signal while the board is at its load speed, through
# Debian's ser2net (RFC 2217) into vantrel-board: the board, a process of
# its own, stays at 115200; the tool notes the line in its runtime folder,
# and the next run asks the board back from there, burns the file and
# drops the note.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"
source "$(dirname "$0")/lib/ser2net.bash"
require_ser2net
require_built "$BOARD"
E2E_DEADLINE=120
cd "$E2E_TMP"

"$BOARD" --image board.img tarvo11 >board.out 2>board.err &
board_pid=$!
wait_until "the board's pseudo-terminal" test -s board.out
board_pty=$(head -1 board.out)
port=$(free_port)
{
  echo "%YAML 1.1"
  echo "---"
  ser2net_connection board "telnet(rfc2217),tcp,127.0.0.1,$port" "$board_pty" 19200
} >ser2net.yaml
start_ser2net ser2net.yaml "$port"
line="rfc2217://127.0.0.1:$port"
note_file=$XDG_RUNTIME_DIR/vantrel/rfc2217%3A%2F%2F127.0.0.1%3A$port
head -c 20000 /dev/urandom >rom.bin
address=0x10020000

pty_at() { alive "$TOOL_PID" || fail "the first run ended early: $(run_err)"; [ "$(tty_speed "$board_pty")" = "$1" ]; }
start_keyed broken env VANTREL_COM1="$line" "$VANTREL" "rom.bin@$address"
wait_until "the board's pty at 115200" pty_at 115200
kill -TERM "$TOOL_PID"
end_keys
wait_tool
expect_run_status 1
expect_err_has "User abort!"
file_is "$note_file" "$(printf 'line %s\nload 115200\ncommand 19200' "$line")" ||
  fail "no note of the load speed: $(ls -la "$XDG_RUNTIME_DIR/vantrel" 2>&1)"
[ "$(stat -c %a "$note_file")" = 600 ] || fail "the note is mode $(stat -c %a "$note_file"), not 600"

run_tool next env VANTREL_COM1="$line" "$VANTREL" -l "rom.bin@$address"
expect_run_status 0
wake=$'\n\n\n\n\n\ni\n'
head -c $((2 * ${#wake} + 20)) o.log | cmp -s - <(printf '%s%s\ndev tty0 19200 8N1\n' "$wake" "$wake") ||
  fail "the second run did not send the switch back after two attempts: $(head -c 60 o.log | od -c | head -5)"
[ ! -e "$note_file" ] || fail "the note is still there after the board was found"
kill -TERM "$board_pid"
wait "$board_pid" || fail "the board ended badly: $(cat board.err)"
cmp -s <(tail -c +$((address - 0x10000000 + 1)) board.img | head -c "$(stat -c %s rom.bin)") rom.bin ||
  fail "the board's flash differs from rom.bin"
stop_ser2net
note "ok"
