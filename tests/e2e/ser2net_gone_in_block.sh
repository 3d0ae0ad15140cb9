#!/usr/bin/env bash
# Debian's ser2net is killed in the middle of a block, in real time, over
# RFC 2217 (the load at 115200) and over raw TCP (-s, the load at the
# port's 19200). vantrel ends within 3 s with status 1, saying that the
# connection has gone and naming the line, instead of waiting a second for
# every flow byte still due; no later block is tried, and the board's
# flash holds the block before.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"
source "$(dirname "$0")/lib/ser2net.bash"
require_ser2net
require_built "$BOARD"
E2E_DEADLINE=60
cd "$E2E_TMP"

now() { date +%s%N; }

# kind | accepter | board | block size | flash base | address | options
cases=(
  "rfc2217|telnet(rfc2217),tcp|tarvo11|32768|0x10000000|0x10020000|"
  "raw|tcp|orvix9|8192|0x08000000|0x08002000|-s"
)
for row in "${cases[@]}"; do
  IFS='|' read -r kind accepter board block base address options <<<"$row"
  "$BOARD" --image "$kind.img" "$board" >"$kind.board.out" 2>"$kind.board.err" &
  board_pid=$!
  wait_until "the $kind board's pseudo-terminal" test -s "$kind.board.out"
  port=$(free_port)
  {
    echo "%YAML 1.1"
    echo "---"
    ser2net_connection "$kind" "$accepter,127.0.0.1,$port" "$(head -1 "$kind.board.out")" 19200
  } >"$kind.yaml"
  start_ser2net "$kind.yaml" "$port"
  [ "$kind" = raw ] && url=socket://127.0.0.1:$port || url=rfc2217://127.0.0.1:$port
  head -c $((3 * block)) /dev/urandom >"$kind.bin"

  # shellcheck disable=SC2086 # the options are words
  start_keyed "$kind" env VANTREL_COM1="$url" "$VANTREL" $options "$kind.bin@$address"
  out=$E2E_TMP/runs/$kind.out
  wait_until "the first $kind block" grep -q "^Block transfer ready" "$out"
  sleep 1  # into the second block: it takes 2.8 s at 115200, 4.3 s at 19200
  grep -q "^Erasing block @ $(printf '%#x' $((address + block)))" "$out" || fail "$kind: not in the second block"
  [ "$(grep -c "^Block transfer ready" "$out")" = 1 ] || fail "$kind: the second block ended too soon"
  killed_at=$(now)
  stop_ser2net KILL
  wait_tool
  ended_ms=$((($(now) - killed_at) / 1000000))
  end_keys
  expect_run_status 1
  [ "$ended_ms" -lt 3000 ] || fail "$kind: vantrel took $ended_ms ms to end after ser2net was killed"
  expect_err_has "vantrel: $url: the connection has gone ("
  expect_err_line "Error: The line to the target has gone: com1"
  [ "$(grep -c "^Block transfer ready" "$out")" = 1 ] || fail "$kind: a block after the loss: $(cat "$out")"
  ! grep -q "^Erasing block @ $(printf '%#x' $((address + 2 * block)))" "$out" || fail "$kind: a later block was tried"
  kill -TERM "$board_pid"
  wait "$board_pid" || fail "the $kind board ended badly: $(cat "$kind.board.err")"
  cmp -s <(tail -c +$((address - base + 1)) "$kind.img" | head -c "$block") <(head -c "$block" "$kind.bin") ||
    fail "$kind: the flash does not hold the block before the loss"
  note "$kind: vantrel ended $ended_ms ms after ser2net was killed in the second block"
done
note "ok"
