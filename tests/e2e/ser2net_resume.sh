#!/usr/bin/env bash
# A burn over RFC 2217 through Debian's ser2net into vantrel-board, the
# vantrel process killed (SIGKILL: no chance to tidy up) in its third
# block, then run again with VANTREL_RESUME=1: the two blocks the board
# confirmed are neither erased nor loaded again, the rest are, the flash
# holds the file byte for byte, and no note is left behind. Quick
# exchanges, so that the two runs stay well inside the test's time.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"
source "$(dirname "$0")/lib/ser2net.bash"
require_ser2net
require_built "$BOARD"
E2E_DEADLINE=120
cd "$E2E_TMP"

"$BOARD" --image board.img --trace board.trace tarvo11 >board.out 2>board.err &
board_pid=$!
wait_until "the board's pseudo-terminal" test -s board.out
port=$(free_port)
{
  echo "%YAML 1.1"
  echo "---"
  ser2net_connection board "telnet(rfc2217),tcp,127.0.0.1,$port" "$(head -1 board.out)" 19200
} >ser2net.yaml
start_ser2net ser2net.yaml "$port"
line="rfc2217://127.0.0.1:$port"
notes=$XDG_RUNTIME_DIR/vantrel/rfc2217%3A%2F%2F127.0.0.1%3A$port@blocks
block=32768
address=0x10020000
head -c $((4 * block)) /dev/urandom >four.bin
at() { printf '%#x' $((address + $1 * block)); }

start_keyed broken env VANTREL_QUICK=1 VANTREL_RESUME=1 VANTREL_COM1="$line" "$VANTREL" "four.bin@$address"
out=$E2E_TMP/runs/broken.out
wait_until "the third block" grep -q "^Erasing block @ $(at 2)" "$out"
sleep 1  # into its data: a block takes 2.8 s at 115200
[ "$(grep -c "^Block transfer ready" "$out")" = 2 ] || fail "not in the third block: $(cat "$out")"
kill -KILL "$TOOL_PID"
end_keys
wait_tool
expect_run_status 137
grep -qx "confirmed $((2 * block))" "$notes" || fail "no note of two confirmed blocks: $(cat "$notes" 2>&1)"
[ "$(stat -c %a "$notes")" = 600 ] || fail "the note is mode $(stat -c %a "$notes"), not 600"

run_tool resumed env VANTREL_QUICK=1 VANTREL_RESUME=1 VANTREL_COM1="$line" "$VANTREL" "four.bin@$address"
expect_run_status 0
out=$E2E_TMP/runs/resumed.out
for i in 0 1; do
  grep -qx "Block @ $(at $i) was loaded before: skipped" "$out" || fail "block $i not skipped: $(cat "$out")"
done
[ "$(grep -c "^Erasing block @" "$out")" = 2 ] || fail "not two erases: $(cat "$out")"
[ ! -e "$notes" ] || fail "a note is left after the file was loaded whole: $(cat "$notes")"
stop_ser2net
kill -TERM "$board_pid"
wait "$board_pid" || fail "the board ended badly: $(cat board.err)"
cmp -s <(tail -c +$((address - 0x10000000 + 1)) board.img | head -c $((4 * block))) four.bin ||
  fail "the board's flash differs from four.bin"

# What the board heard over both runs: the confirmed blocks erased once,
# by the first run; the second erased fewer blocks than the file has.
heard=$(awk '$2 == "r" { printf " %s", $3 }' board.trace)
erases_of() { grep -o "$(printf '\nE %s\n' "$1" | od -An -tx1 | tr -s ' \n' '  ' | sed 's/ $//')" <<<"$heard" | wc -l; }
all=0
for i in 0 1 2 3; do
  n=$(erases_of "$(at $i)")
  all=$((all + n))
  case $i in 2) want=2 ;; *) want=1 ;; esac
  [ "$n" = "$want" ] || fail "block $i erased $n times over both runs, not $want"
done
second=$((all - $(grep -c "^Erasing block @" "$E2E_TMP/runs/broken.out")))
[ "$second" -lt 4 ] || fail "the second run erased $second blocks of 4"
note "ok: the second run erased $second of 4 blocks"
