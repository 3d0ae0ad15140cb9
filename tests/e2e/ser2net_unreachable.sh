#!/usr/bin/env bash
# A serial server that is not there: the port fails to open at once, with
# the address and the host's reason, "Cannot open device: com1" and status
# 1; no terminal mode starts. A server that was ended and started again on
# its ports serves the next run.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"
source "$(dirname "$0")/lib/ser2net.bash"
require_ser2net

echo_peers_behind_ser2net
urls=("raw|socket://127.0.0.1:$raw_port" "rfc2217|rfc2217://127.0.0.1:$rfc2217_port")

# Refused connects are known at once: the guard is far below the line's
# connect time-out (5 s), which they must not wait for.
expect_refused() {
  local name=$1 url=$2
  E2E_DEADLINE=4 run_tool "$name" env VANTREL_COM1="$url" VANTREL_COM2=/dev/vantrel-nonexistent "$VANTREL" -y -d com2
  expect_run_status 1
  expect_err_line "vantrel: com1: $url: Connection refused"
  expect_err_line "Cannot open device: com1"
  expect_err_lacks "Hit ALT-X"
}

for row in "${urls[@]}"; do
  IFS='|' read -r kind url <<<"$row"
  expect_refused "never_up_$kind" "$url"
done

# Up, down, and up again on the same ports: each time the next run is
# served, and a run while it is down is refused.
: >"$E2E_TMP/raw.want"
: >"$E2E_TMP/rfc2217.want"
for round in 1 2; do
  start_ser2net "$E2E_TMP/ser2net.yaml" "$raw_port" "$rfc2217_port"
  for row in "${urls[@]}"; do
    IFS='|' read -r kind url <<<"$row"
    name=up${round}_$kind
    printf 'round %s over %s|' "$round" "$kind" >"$E2E_TMP/$name.keys"
    cat "$E2E_TMP/$name.keys" >>"$E2E_TMP/$kind.want"
    run_with_input "$name" "$E2E_TMP/$name.keys" env VANTREL_COM1="$url" VANTREL_COM2=/dev/vantrel-nonexistent "$VANTREL" -y -d com2
    expect_run_status 1  # com2, where the run goes on, names no device
    expect_err_lacks "Cannot open device: com1"
    expect_err_has "$(cat "$E2E_TMP/$name.keys")"  # the echo
    cmp -s "$E2E_TMP/$kind.want" "$E2E_TMP/$kind.rec" ||
      fail "$name: the pty got \"$(cat "$E2E_TMP/$kind.rec")\", expected \"$(cat "$E2E_TMP/$kind.want")\""
  done
  stop_ser2net
  wait_until "ser2net's ports to close" eval "! port_listening $raw_port && ! port_listening $rfc2217_port"
  for row in "${urls[@]}"; do
    IFS='|' read -r kind url <<<"$row"
    expect_refused "down${round}_$kind" "$url"
  done
done
note "ok"
