#!/usr/bin/env bash
# The serial server is killed while the tool is in terminal mode on it:
# one notice, terminal mode says it waits for the line and keys go
# nowhere; the server started again, terminal mode connects to the same
# address and goes on there until the input ends. The server then serves
# the next run too.
set -euo pipefail
source "$(dirname "$0")/lib/common.bash"
source "$(dirname "$0")/lib/ser2net.bash"
require_ser2net

echo_peers_behind_ser2net

# kind | URL | signal that ends the server
cases=(
  "raw|socket://127.0.0.1:$raw_port|KILL"
  "rfc2217|rfc2217://127.0.0.1:$rfc2217_port|KILL"
  "rfc2217_term|rfc2217://127.0.0.1:$rfc2217_port|TERM"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name url signal <<<"$row"
  kind=${name%_term}
  start_ser2net "$E2E_TMP/ser2net.yaml" "$raw_port" "$rfc2217_port"
  start_keyed "$name" env VANTREL_COM1="$url" VANTREL_COM2=/dev/vantrel-nonexistent "$VANTREL" -y -d com2
  wait_until "$name in terminal mode" grep -qF "Hit ALT-X to exit!" "$E2E_TMP/runs/$name.err"
  send_keys "before-$name|"
  wait_until "the echo through $name" grep -qF "before-$name|" "$E2E_TMP/runs/$name.err"

  stop_ser2net "$signal"
  wait_until "the notice of the lost connection" grep -qF "vantrel: $url: the connection has gone (" \
    "$E2E_TMP/runs/$name.err"
  alive "$TOOL_PID" || fail "$name: the tool ended when the server went"
  send_keys "after-$name|"  # dropped: the line has gone
  wait_until "$name to wait for the line" grep -qF "[com1 has gone: waiting for it to come back (ALT-X leaves)]" \
    "$E2E_TMP/runs/$name.err"
  start_ser2net "$E2E_TMP/ser2net.yaml" "$raw_port" "$rfc2217_port"
  wait_until "$name to connect again" grep -qF "vantrel: $url: the line is back" "$E2E_TMP/runs/$name.err"
  expect_err_has "[com1 is back]"
  # A server just started may still turn a first connection away (under
  # load ser2net has reset one): the tool then says so and connects once
  # more, and keys typed meanwhile go nowhere. Typed again until they come
  # back.
  echoed() {
    local tries=0
    send_keys "back-$name|"
    until grep -qF "back-$name|" "$E2E_TMP/runs/$name.err"; do
      # Again every 2 s, once the tool says it is back once more.
      if [ $((tries % 40)) = 39 ] && grep -qF "[com1 is back]" <(tail -n 2 "$E2E_TMP/runs/$name.err"); then
        send_keys "back-$name|"
      fi
      tries=$((tries + 1))
      [ "$tries" -lt 400 ] || return 1
      sleep 0.05
    done
  }
  echoed || fail "$name: no echo through the server that came back: $(cat "$E2E_TMP/runs/$name.err")"
  grep -qF "back-$name|" "$E2E_TMP/$kind.rec" || fail "$name: keys after the server came back did not reach the pty"
  end_keys
  wait_tool
  expect_run_status 1  # com2, where the run goes on, names no device
  # Each loss told once, however often the tool tried meanwhile.
  notices=$(grep -cF "the connection has gone" "$E2E_TMP/runs/$name.err" || true)
  backs=$(grep -cF "the line is back" "$E2E_TMP/runs/$name.err" || true)
  [ "$notices" -ge 1 ] && [ "$notices" = "$backs" ] ||
    fail "$name: the lost connection was told $notices times for $backs times it came back"
  ! grep -qF "after-$name" "$E2E_TMP/$kind.rec" || fail "$name: keys after the loss reached the pty"
  expect_err_lacks "after-$name"

  # The server that came back serves the next run.
  printf 'again-%s|' "$name" >"$E2E_TMP/$name.again"
  run_with_input "${name}_again" "$E2E_TMP/$name.again" env VANTREL_COM1="$url" VANTREL_COM2=/dev/vantrel-nonexistent "$VANTREL" -y -d com2
  expect_run_status 1  # com2, where the run goes on, names no device
  expect_err_lacks "Cannot open device: com1"
  expect_err_has "again-$name|"
  grep -qF "again-$name|" "$E2E_TMP/$kind.rec" || fail "${name}_again: the keys did not reach the pty"
  stop_ser2net
done
note "ok"
