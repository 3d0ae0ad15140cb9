#!/usr/bin/env bash
# A port held by one vantrel is refused to a second one, under any name and
# for root as well (TIOCEXCL alone lets root through), without disturbing
# the holder; once the holder has ended, anyone may open the port again.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

start_peer line
line=$PEER_PATH
chmod 666 "$line"  # for the ordinary user below
serial_before=$(tty_settings "$line")
nobody=$(as_nobody)
[ -n "$nobody" ] || note "no way to run as an ordinary user here: those cases are left out"

mkdir -p "$E2E_TMP/holder"
VANTREL_COM1=$line "$VANTREL" -y </dev/null >"$E2E_TMP/holder/holder.out" 2>"$E2E_TMP/holder/holder.err" &
holder=$!
wait_until "the holder in terminal mode" grep -qF "Hit ALT-X to exit!" "$E2E_TMP/holder/holder.err"
serial_held=$(peer_settings)

# name | port | user | command
cases=(
  "yakk|com1|root|env VANTREL_COM1=$line $VANTREL -y"
  "download|com1|root|env VANTREL_COM1=$line $VANTREL -d com1"
  "other_name|com2|root|env DOWNLOAD=com2 VANTREL_COM2=$line $VANTREL"
)
[ -z "$nobody" ] || cases+=("user|com1|nobody|env VANTREL_COM1=$line $nobody $VANTREL -d com1")

for row in "${cases[@]}"; do
  IFS='|' read -r name port user command <<<"$row"
  # shellcheck disable=SC2086  # the command is words without blanks inside
  run_tool "$name" $command
  expect_run_status 1
  expect_err_has "vantrel: $port: $line: in use by another program"
  expect_err_line "Cannot open device: $port"
  expect_err_lacks "Hit ALT-X"
  alive "$holder" || fail "$name ($user): the holder ended when a second program was refused"
  [ "$(peer_settings)" = "$serial_held" ] ||
    fail "$name ($user): a refused program changed the held port's settings"
done

kill -TERM "$holder"
holder_status=0
wait "$holder" || holder_status=$?
[ "$holder_status" = 1 ] || fail "the holder ended with status $holder_status, expected 1"
grep -qF "User abort!" "$E2E_TMP/holder/holder.err" || fail "the holder did not say \"User abort!\""
[ "$(tty_settings "$line")" = "$serial_before" ] || fail "the holder did not restore the port's settings"

# Released: by a break above, then by a normal end between the runs below.
# The holder's TIOCEXCL must go with it, or an ordinary user is refused a
# port nobody holds (root is not, so root alone would not show it).
users=(root)
[ -z "$nobody" ] || users+=(nobody nobody)
n=0
for user in "${users[@]}"; do
  n=$((n + 1))
  prefix=
  [ "$user" = root ] || prefix=$nobody
  # Terminal mode opens com1, ends with its input, and the run fails at
  # once on com2, which names no device.
  # shellcheck disable=SC2086
  run_tool "after_$n" env -C / VANTREL_COM1="$line" VANTREL_COM2=/dev/vantrel-nonexistent $prefix "$VANTREL" -y -d com2
  expect_err_has "Hit ALT-X to exit!"
  expect_err_lacks "in use by another program"
  expect_err_line "Cannot open device: com2"
  expect_run_status 1
done
note "ok"
