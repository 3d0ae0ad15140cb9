#!/usr/bin/env bash
# Whole downloads through Debian's ser2net into vantrel-board, as in a board
# farm. Over RFC 2217 every speed the tool programs reaches the far port: the
# board's pseudo-terminal goes to 115200 for the load and back to 19200, and
# the file lands byte for byte. Over raw TCP the far port keeps ser2net's
# 19200: without -s the tool asks the board for no other speed and says to
# use -s ("Error: Cannot set download baud rate"); the board stays at 19200,
# and the next run, with -s, burns the file.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"
source "$(dirname "$0")/lib/ser2net.bash"
require_ser2net
require_built "$BOARD"
E2E_DEADLINE=120
cd "$E2E_TMP"

# start_board NAME: a tarvo11 on a new pty, its traffic kept in NAME.trace;
# sets BOARD_PTY, BOARD_PID.
start_board() {
  "$BOARD" --image "$1.img" --trace "$1.trace" tarvo11 >"$1.board.out" 2>"$1.board.err" &
  BOARD_PID=$!
  wait_until "board $1's pseudo-terminal" test -s "$1.board.out"
  BOARD_PTY=$(head -1 "$1.board.out")
}
# stop_board NAME PID ADDRESS FILE: ends the board and checks its flash.
check_flash() {
  local name=$1 pid=$2 address=$3 file=$4
  kill -TERM "$pid"
  wait "$pid" || fail "board $name ended badly: $(cat "$name.board.err")"
  cmp -s <(tail -c +$((address - 0x10000000 + 1)) "$name.img" | head -c "$(stat -c %s "$file")") "$file" ||
    fail "$name: the board's flash differs from $file"
}

# One board per accepter: ser2net takes a while to let a device go.
start_board rfc2217
rfc2217_pty=$BOARD_PTY rfc2217_board=$BOARD_PID
start_board raw
raw_pty=$BOARD_PTY raw_board=$BOARD_PID
rfc2217_port=$(free_port)
raw_port=$(free_port)
{
  echo "%YAML 1.1"
  echo "---"
  # The boards take commands at 19200: so does each port, to begin with.
  ser2net_connection rfc2217 "telnet(rfc2217),tcp,127.0.0.1,$rfc2217_port" "$rfc2217_pty" 19200
  ser2net_connection raw "tcp,127.0.0.1,$raw_port" "$raw_pty" 19200
} >ser2net.yaml
start_ser2net ser2net.yaml "$rfc2217_port" "$raw_port"

# RFC 2217: two blocks at 115200. The board's pty is watched while the tool
# holds the connection (ser2net puts the device back when it lets go).
head -c 40000 /dev/urandom >two.bin
address=0x10020000
start_keyed rfc2217 env VANTREL_COM1="rfc2217://127.0.0.1:$rfc2217_port" "$VANTREL" "two.bin@$address"
: >speeds
while alive "$TOOL_PID"; do
  tty_speed "$rfc2217_pty" >>speeds 2>/dev/null || true
  sleep 0.05
done
end_keys
wait_tool
expect_run_status 0
seen=$(uniq speeds | tr '\n' ' ')
grep -qE "(^| )19200 115200 (115200 )*19200( |$)" <<<"$(uniq speeds | tr '\n' ' ')" ||
  fail "rfc2217: the board's pty ran at: $seen; expected 19200, then 115200, then 19200"
[ "$(grep -c "^Block transfer ready" "$E2E_TMP/runs/rfc2217.out")" = 2 ] || fail "rfc2217: not two blocks"
check_flash rfc2217 "$rfc2217_board" "$address" two.bin

# Raw TCP without -s: the tool knows that the far port cannot follow, and
# sends no switch.
head -c 5000 /dev/urandom >one.bin
run_tool raw_fast env VANTREL_COM1="socket://127.0.0.1:$raw_port" "$VANTREL" "one.bin@$address"
expect_run_status 1
expect_err_line "Error: Cannot set download baud rate"
expect_err_line "  * socket://127.0.0.1:$raw_port keeps the speed of its server's port: run again with -s to load at the command speed."
expect_err_has "raw TCP carries no line settings"

# Raw TCP with -s, to the same board: the whole file at ser2net's 19200.
run_tool raw_slow env VANTREL_COM1="socket://127.0.0.1:$raw_port" "$VANTREL" -s "one.bin@$address"
expect_run_status 0
check_flash raw "$raw_board" "$address" one.bin
# What the board heard over both runs, one hex byte a line in its trace.
heard=$(awk '$2 == "r" { printf "%s", $3 }' raw.trace)
[ -n "$heard" ] || fail "raw: the board's trace holds nothing it heard"
[[ $heard != *"$(printf 'dev tty0' | od -An -tx1 | tr -d ' \n')"* ]] || fail "raw: a switch reached the board"
stop_ser2net
note "ok"
