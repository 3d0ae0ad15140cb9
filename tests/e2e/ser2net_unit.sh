#!/usr/bin/env bash
# The README's ser2net@.service for a farm's host, its ser2net line run as
# systemd would run it: one server for each file of boards/, each file
# holding one board's connection as the README's /etc/ser2net.yaml shows
# it. One board's server is restarted while the other board burns: that
# burn goes on byte for byte, and the restarted server serves its board.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"
source "$(dirname "$0")/lib/ser2net.bash"
require_ser2net
require_built "$BOARD"
E2E_DEADLINE=90
cd "$E2E_TMP"
unit_line=$(readme_unit_line)
address=0x10020000  # tarvo11's load address: a block's start
head -c $((3 * 32768)) /dev/urandom >three.bin
mkdir -p boards

# The README's connection for a board, with this board's port and pty in
# place of the README's 3003 and /dev/ttyUSB3.
readme_connection() {
  readme_block /etc/ser2net.yaml | sed -e "s|tcp,3003|tcp,127.0.0.1,$2|" -e "s|/dev/ttyUSB3|$1|"
}
connection=$(readme_connection /dev/PTY 1)
[[ $connection == *"connection: &board3"* && $connection == *"serialdev,/dev/PTY,19200n81,local"* ]] ||
  fail "the README's /etc/ser2net.yaml shows no board connection: $connection"

declare -A port server
# serve NAME: the unit's server for boards/NAME.yaml, until it listens.
serve() {
  local argv
  mapfile -t argv < <(unit_server "$unit_line" "$1" "$E2E_TMP")
  # -u: no UUCP locks, the ptys are the test's own.
  "$SER2NET" -u "${argv[@]}" </dev/null >>"$1.ser2net.err" 2>&1 &
  server[$1]=$!
  SER2NET_PID=${server[$1]}
  wait_until "the server of $1 to listen" ser2net_listens "${port[$1]}"
}
for b in a b; do
  "$BOARD" --image "$b.img" tarvo11 >"$b.board.out" 2>"$b.board.err" &
  echo $! >"$b.board.pid"
  wait_until "board $b" test -s "$b.board.out"
  port[$b]=$(free_port)
  { printf '%%YAML 1.1\n---\n'; readme_connection "$(head -1 "$b.board.out")" "${port[$b]}"; } >"boards/$b.yaml"
  serve "$b"
done
[ -s ser2net-a.pid ] && [ -s ser2net-b.pid ] || fail "the unit's line wrote no pid file: $(ls)"

# The flash of board NAME holds the file, once the board has ended.
flash_holds() {
  kill -TERM "$(cat "$1.board.pid")"
  wait "$(cat "$1.board.pid")" 2>/dev/null || true
  cmp -s <(tail -c +$((address - 0x10000000 + 1)) "$1.img" | head -c "$(stat -c %s three.bin)") three.bin
}

export VANTREL_QUICK=1
env VANTREL_COM1="rfc2217://127.0.0.1:${port[a]}" "$VANTREL" "three.bin@$address" >a.out 2>a.err &
burn=$!
wait_until "board a's first block" grep -q "^Block transfer ready" a.out
# As `systemctl restart ser2net@b` does: ended, then started again, while
# a's second block goes (2.8 s at 115200).
[ "$(grep -c "^Block transfer ready" a.out)" = 1 ] || fail "board a's burn went on too fast to see: $(cat a.out)"
kill -TERM "${server[b]}"
wait "${server[b]}" 2>/dev/null || true
alive "$burn" || fail "board a's burn ended when b's server went: $(cat a.out a.err)"
serve b
status=0
wait "$burn" || status=$?
[ "$status" = 0 ] || fail "board a's burn failed (status $status) beside b's restart: $(cat a.out a.err)"
alive "${server[a]}" || fail "board a's server ended"

VANTREL_COM1="rfc2217://127.0.0.1:${port[b]}" run_tool b "$VANTREL" -q "three.bin@$address"
expect_run_status 0
for b in a b; do flash_holds "$b" || fail "board $b's flash does not hold the file"; done
for b in a b; do kill -TERM "${server[$b]}" 2>/dev/null || true; wait "${server[$b]}" 2>/dev/null || true; done
note "two boards behind the README's ser2net@.service line, one restarted while the other burnt"
