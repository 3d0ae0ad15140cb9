#!/usr/bin/env bash
# A port whose device cannot be used fails at once with the cause in the
# host's words, names the device and the port, and enters no terminal mode.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"

missing=/dev/vantrel-nonexistent
: >"$E2E_TMP/plain-file"

# name | port | why (after "vantrel: PORT: DEVICE: ") | device | command
cases=(
  "download|com1|No such file or directory|$missing|env VANTREL_COM1=$missing $VANTREL -d com1"
  "yakk|com1|No such file or directory|$missing|env VANTREL_COM1=$missing $VANTREL -y"
  "by_environment|com3|No such file or directory|$missing|env DOWNLOAD=com3 VANTREL_COM3=$missing $VANTREL -y"
  "not_a_tty|com1|not a serial device|/dev/null|env VANTREL_COM1=/dev/null $VANTREL -y"
  "plain_file|com1|not a serial device|$E2E_TMP/plain-file|env VANTREL_COM1=$E2E_TMP/plain-file $VANTREL -d com1"
  "directory|com2|Is a directory|$E2E_TMP|env VANTREL_COM2=$E2E_TMP $VANTREL -d com2"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name port why device command <<<"$row"
  # shellcheck disable=SC2086  # the command is words without blanks inside
  run_tool "$name" $command
  expect_run_status 1
  expect_err_has "vantrel: $port: $device: $why"
  expect_err_line "Cannot open device: $port"
  expect_err_lacks "Hit ALT-X"
done

# Without VANTREL_COM1, com1 is /dev/ttyS0. In a mount namespace with an
# empty /dev that is sure to be missing; where no namespace can be made,
# /dev/ttyS0 may exist and open, and only a failure's words can be checked.
if unshare -m true 2>/dev/null; then
  run_tool default unshare -m sh -c 'mount -t tmpfs vantrel-e2e /dev && exec "$@"' sh "$VANTREL" -d com1
  expect_run_status 1
  expect_err_has "vantrel: com1: /dev/ttyS0: No such file or directory"
  expect_err_has "VANTREL_COM1"  # the hint: which variable names the device
  expect_err_line "Cannot open device: com1"
else
  note "no mount namespace here: the default device is checked only if it fails"
  run_tool default "$VANTREL" -d com1
  if grep -qF "vantrel: com1:" "$E2E_TMP/runs/default.err"; then
    expect_err_has "vantrel: com1: /dev/ttyS0: "
    expect_err_line "Cannot open device: com1"
  fi
fi
note "ok"
