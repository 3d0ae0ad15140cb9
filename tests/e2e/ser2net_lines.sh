#!/usr/bin/env bash
# The tool through Debian's ser2net to a pseudo-terminal: over its raw and
# its RFC 2217 accepter the tool's bytes (0xFF among them) reach the pty
# and its echo comes back; over RFC 2217 the pty runs at the speed the tool
# programs, over raw TCP it keeps the server's and the tool says so; a
# telnet accepter without RFC 2217 refuses the option and the port fails
# to open.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"
source "$(dirname "$0")/lib/ser2net.bash"
require_ser2net

# One pty per accepter: ser2net takes a while to let a device go, and the
# next client of another accepter would find it still in use.
start_peer raw --echo --record "$E2E_TMP/raw.rec"
raw_pty=$PEER_PATH
start_peer rfc2217 --echo --record "$E2E_TMP/rfc2217.rec"
rfc2217_pty=$PEER_PATH
start_peer telnet --echo --record "$E2E_TMP/telnet.rec"
telnet_pty=$PEER_PATH
raw_port=$(free_port)
rfc2217_port=$(free_port)
telnet_port=$(free_port)
{
  echo "%YAML 1.1"
  echo "---"
  ser2net_connection raw "tcp,127.0.0.1,$raw_port" "$raw_pty"
  ser2net_connection rfc2217 "telnet(rfc2217),tcp,127.0.0.1,$rfc2217_port" "$rfc2217_pty"
  ser2net_connection telnet "telnet,tcp,127.0.0.1,$telnet_port" "$telnet_pty"
} >"$E2E_TMP/ser2net.yaml"
start_ser2net "$E2E_TMP/ser2net.yaml" "$raw_port" "$rfc2217_port" "$telnet_port"

# The keys of terminal mode (-i, after the run has set 19200 baud): IAC
# twice and bytes Telnet gives meaning to (CR LF, SE, SB) between letters.
keys='ping\377\377\r\npong\360\372end'
printf '%b' "$keys" >"$E2E_TMP/keys"

# name | URL | pty | the pty's speed during the run
cases=(
  "raw|socket://127.0.0.1:$raw_port|$raw_pty|9600"
  "rfc2217|rfc2217://127.0.0.1:$rfc2217_port|$rfc2217_pty|19200"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name url pty speed <<<"$row"
  # A pty starts at 38400 and ser2net opens it at 9600: neither is 19200.
  [ "$(tty_speed "$pty")" != 19200 ] || fail "$name: $pty runs at 19200 before the run"
  start_keyed "$name" env VANTREL_COM1="$url" "$VANTREL" -i
  wait_until "$name in terminal mode" grep -qF "Hit ALT-X to exit!" "$E2E_TMP/runs/$name.err"
  send_keys "$keys"
  wait_until "the echo through $name" run_err_has_bytes "$E2E_TMP/keys"
  # While the tool holds the connection: ser2net puts the device's own
  # settings back once it lets it go.
  got=$(tty_speed "$pty")
  [ "$got" = "$speed" ] || fail "$name: $pty runs at $got baud during the run, expected $speed"
  end_keys
  wait_tool
  expect_run_status 1  # no file was given to load
  expect_err_lacks "Cannot open device"
  cmp -s "$E2E_TMP/keys" "$E2E_TMP/$name.rec" ||
    fail "$name: the pty got$(od -An -c "$E2E_TMP/$name.rec" | tr -s ' \n' '  ') instead of the keys"
done
# Only raw TCP has something to say about the speed.
RUN_NAME=raw
expect_err_has "vantrel: socket://127.0.0.1:$raw_port: raw TCP carries no line settings: the server's port keeps its own speed and DTR (a download over it needs -s)"
RUN_NAME=rfc2217
expect_err_lacks "vantrel:"

run_tool telnet env VANTREL_COM1="rfc2217://127.0.0.1:$telnet_port" "$VANTREL" -i
expect_run_status 1
expect_err_has "vantrel: com1: rfc2217://127.0.0.1:$telnet_port: the server refuses RFC 2217 (COM-PORT-OPTION)"
expect_err_line "Cannot open device: com1"
expect_err_lacks "Hit ALT-X"
alive "$SER2NET_PID" || fail "ser2net ended during the runs: $(cat "$E2E_TMP/ser2net.err")"
note "ok"
