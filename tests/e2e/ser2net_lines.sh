#!/usr/bin/env bash
# The tool through Debian's ser2net to a pseudo-terminal, in terminal mode:
# over its raw and its RFC 2217 accepter the tool's bytes (0xFF among them)
# reach the pty and its echo comes back; a telnet accepter without RFC 2217
# refuses the option and the port fails to open. (That the speed the tool
# programs reaches the far port over RFC 2217 is ser2net_download's.)
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"
source "$(dirname "$0")/lib/ser2net.bash"
require_ser2net

echo_peers_behind_ser2net
# A third, behind a telnet accepter that knows nothing of RFC 2217.
start_peer telnet --echo --record "$E2E_TMP/telnet.rec"
telnet_port=$(free_port)
ser2net_connection telnet "telnet,tcp,127.0.0.1,$telnet_port" "$PEER_PATH" >>"$E2E_TMP/ser2net.yaml"
start_ser2net "$E2E_TMP/ser2net.yaml" "$raw_port" "$rfc2217_port" "$telnet_port"

# The keys of terminal mode (-y; the run after it finds com2 absent): IAC
# twice and bytes Telnet gives meaning to (CR LF, SE, SB) between letters.
keys='ping\377\377\r\npong\360\372end'
printf '%b' "$keys" >"$E2E_TMP/keys"

# name | URL
cases=(
  "raw|socket://127.0.0.1:$raw_port"
  "rfc2217|rfc2217://127.0.0.1:$rfc2217_port"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name url <<<"$row"
  start_keyed "$name" env VANTREL_COM1="$url" VANTREL_COM2=/dev/vantrel-nonexistent "$VANTREL" -y -d com2
  wait_until "$name in terminal mode" grep -qF "Hit ALT-X to exit!" "$E2E_TMP/runs/$name.err"
  send_keys "$keys"
  wait_until "the echo through $name" run_err_has_bytes "$E2E_TMP/keys"
  end_keys
  wait_tool
  expect_run_status 1  # com2, where the run goes on, names no device
  expect_err_lacks "Cannot open device: com1"
  cmp -s "$E2E_TMP/keys" "$E2E_TMP/$name.rec" ||
    fail "$name: the pty got$(od -An -c "$E2E_TMP/$name.rec" | tr -s ' \n' '  ') instead of the keys"
done
# Terminal mode sets no speed: neither line has anything to say of its own.
for name in raw rfc2217; do
  RUN_NAME=$name
  expect_err_lacks "vantrel: com1"
  expect_err_lacks "127.0.0.1"
done

run_tool telnet env VANTREL_COM1="rfc2217://127.0.0.1:$telnet_port" "$VANTREL" -y
expect_run_status 1
expect_err_has "vantrel: com1: rfc2217://127.0.0.1:$telnet_port: the server refuses RFC 2217 (COM-PORT-OPTION)"
expect_err_line "Cannot open device: com1"
expect_err_lacks "Hit ALT-X"
alive "$SER2NET_PID" || fail "ser2net ended during the runs: $(cat "$E2E_TMP/ser2net.err")"
note "ok"
