#!/usr/bin/env bash
# A board whose names and error texts carry terminal control sequences (an
# OSC 52 clipboard write, a clear screen, C1 CSI raw and as UTF-8), served
# on a real pseudo-terminal: vantrel prints each as \xNN, so nothing it
# writes could drive the user's terminal, and the burn still lands.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

require_built "$BOARD"
E2E_DEADLINE=60
cd "$E2E_TMP"

shown='\x1b]52;c;b3duZWQ=\x07\x1b[2J\x9b31m\xc2\x9b0m\x08\x7f'

# Any byte a terminal could obey: C0 but tab, LF and CR; DEL; C1 raw or as
# UTF-8.
no_controls() {
  ! LC_ALL=C grep -qaP '[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f]|\xc2[\x80-\x9f]' "$1" ||
    fail "$1 holds bytes a terminal would obey: $(od -c "$1" | head -20)"
}

start_board() {
  "$BOARD" --image "$1.img" --fault control-bytes "${@:2}" tarvo11 >"$1.board" 2>"$1.board.err" &
  board=$!
  wait_until "the board's pseudo-terminal" test -s "$1.board"
}

head -c 300 /dev/urandom >rom.bin
start_board burn
run_tool burn env VANTREL_COM1="$(head -1 burn.board)" "$VANTREL" rom.bin@0x10000000
kill -TERM "$board"
wait "$board" || fail "the board ended badly: $(cat burn.board.err)"
expect_run_status 0
out=$E2E_TMP/runs/burn.out
no_controls "$out"
no_controls "$E2E_TMP/runs/burn.err"
for line in "Target name:        tarvo11$shown" "Manufacturer:       Halvard Systems$shown" \
  "Flash manufacturer: AMD$shown" "Chip name:          Am29LV400BB$shown" "Error: Got \" flash warm$shown"; do
  grep -qxF -- "$line" "$out" || fail "no line \"$line\": $(cat -v "$out")"
done
# The name as the board sent it is what the speed switch looked for.
grep -qxF "Load baud rate:     115200" "$out" || fail "the load did not run at 115200: $(cat -v "$out")"
cmp <(head -c 300 burn.img) rom.bin || fail "the board's flash differs from the file"

start_board refused --fault load-error
run_tool refused env VANTREL_COM1="$(head -1 refused.board)" "$VANTREL" -q -s -n rom.bin@0x10000000
kill -TERM "$board"
wait "$board" || true
expect_run_status 1
no_controls "$E2E_TMP/runs/refused.out"
grep -qxF -- "Error: Got error from target:  the flash is write-protected$shown" "$E2E_TMP/runs/refused.out" ||
  fail "the refusal is not shown: $(cat -v "$E2E_TMP/runs/refused.out")"
note "ok"
