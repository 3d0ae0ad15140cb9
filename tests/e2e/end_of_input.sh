#!/usr/bin/env bash
# Terminal mode with standard input that is no terminal: when it ends, no
# ALT-X can ever come, so the tool goes on as after one, once the line has
# been quiet for a second; so the board's answer to what was piped in still
# shows. Here com2, which the run after it opens, names no device.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

start_peer line --echo --record "$E2E_TMP/line.record"
mkdir -p "$E2E_TMP/runs"

# name | what standard input gives
cases=("dev_null|" "pipe|i\n")
for row in "${cases[@]}"; do
  IFS='|' read -r name input <<<"$row"
  : >"$E2E_TMP/line.record"
  status=0
  # shellcheck disable=SC2059  # the input holds \n on purpose
  printf "$input" | timeout "$E2E_DEADLINE" env VANTREL_COM1="$PEER_PATH" VANTREL_COM2=/dev/vantrel-nonexistent \
    "$VANTREL" -y -d com2 >"$E2E_TMP/runs/$name.out" 2>"$E2E_TMP/runs/$name.err" || status=$?
  [ "$status" = 1 ] || fail "$name: exit status $status, expected 1 (124: it never ended)"
  err=$(cat "$E2E_TMP/runs/$name.err")
  # shellcheck disable=SC2059
  want=$(printf "\nHit ALT-X to exit!\n$input")
  [ "${err#"$want"}" != "$err" ] || fail "$name: stderr starts $(cat -v <<<"$err"), expected the banner and the echo"
  grep -qxF "Cannot open device: com2" "$E2E_TMP/runs/$name.err" || fail "$name: the run after terminal mode did not come"
  # shellcheck disable=SC2059
  [ "$(cat "$E2E_TMP/line.record")" = "$(printf "$input")" ] || fail "$name: the line got $(cat -v "$E2E_TMP/line.record")"
done
note "ok"
