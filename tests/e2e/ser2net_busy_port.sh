#!/usr/bin/env bash
# A second client on a port of Debian's ser2net that a first one holds,
# while the first burns a file: ser2net agrees to Telnet, says why it
# turns the client away and closes. The second run ends within 5 s with
# status 1 and shows ser2net's words, on the same RFC 2217 accepter ("Port
# already in use") and on a raw one for the same device ("Port's device
# already in use"); the first run burns its file byte for byte.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"
source "$(dirname "$0")/lib/ser2net.bash"
require_ser2net
require_built "$BOARD"
E2E_DEADLINE=60
cd "$E2E_TMP"

now() { date +%s%N; }

"$BOARD" --image board.img tarvo11 >board.out 2>board.err &
board_pid=$!
wait_until "the board's pseudo-terminal" test -s board.out
board_pty=$(head -1 board.out)
rfc2217_port=$(free_port)
raw_port=$(free_port)
{
  echo "%YAML 1.1"
  echo "---"
  ser2net_connection rfc2217 "telnet(rfc2217),tcp,127.0.0.1,$rfc2217_port" "$board_pty" 19200
  ser2net_connection raw "tcp,127.0.0.1,$raw_port" "$board_pty" 19200
} >ser2net.yaml
start_ser2net ser2net.yaml "$rfc2217_port" "$raw_port"
rfc2217_url=rfc2217://127.0.0.1:$rfc2217_port
raw_url=socket://127.0.0.1:$raw_port

# The first client: four blocks at 115200, about 12 s.
head -c 131072 /dev/urandom >rom.bin
address=0x10020000
start_keyed first env VANTREL_COM1="$rfc2217_url" "$VANTREL" "rom.bin@$address"
first_pid=$TOOL_PID
wait_until "the first run's load" grep -q "^Erasing block @ " "$E2E_TMP/runs/first.out"

# url | what ser2net says
cases=(
  "$rfc2217_url|Port already in use"
  "$raw_url|Port's device already in use"
)
# ser2net closes with the client's first bytes unread: the close is then a
# reset, which may overtake its text on a busy machine. So each case is
# tried a few times; every try ends at once, and its words show in one.
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r url said <<<"$row"
  quoted=0
  for try in 1 2 3 4 5; do
    n=$((n + 1))
    started=$(now)
    run_tool "second$n" env VANTREL_COM1="$url" "$VANTREL" -l "rom.bin@$address"
    ended_ms=$((($(now) - started) / 1000000))
    expect_run_status 1
    [ "$ended_ms" -lt 5000 ] || fail "second$n: the run on the busy port took $ended_ms ms"
    expect_err_line "Error: The line to the target has gone: com1"
    [ ! -s o.log ] || ! grep -q "^E 0x" o.log || fail "second$n: an erase reached the busy port"
    if grep -qxF "vantrel: $url: the connection has gone (the server said: $said)" "$E2E_TMP/runs/second$n.err"; then
      quoted=1
      note "second client on $url: ended in $ended_ms ms, with the server's words (try $try)"
      break
    fi
    expect_err_line "vantrel: $url: the connection has gone (Connection reset by peer)"
  done
  [ "$quoted" = 1 ] || fail "the server's words \"$said\" never shown in five tries on $url"
done

alive "$first_pid" || fail "the first run ended while the second ones tried"
RUN_NAME=first TOOL_PID=$first_pid
wait_tool
end_keys
expect_run_status 0
expect_err_lacks "the connection has gone"
[ "$(grep -c "^Block transfer ready" "$E2E_TMP/runs/first.out")" = 4 ] || fail "first: not four blocks"
stop_ser2net
kill -TERM "$board_pid"
wait "$board_pid" || fail "the board ended badly: $(cat board.err)"
cmp -s <(tail -c +$((address - 0x10000000 + 1)) board.img | head -c "$(stat -c %s rom.bin)") rom.bin ||
  fail "the board's flash differs from rom.bin"
note "ok"
