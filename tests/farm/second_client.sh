#!/usr/bin/env bash
# A burn through the farm survives another connection to its board's port:
# the README's layout serves each port with one connection at a time
# (ser2net's default), so a second client that connects and types while a
# burn goes on is refused with ser2net's "Port already in use", and the
# board's flash is the burnt file byte for byte.
set -euo pipefail
source "$(dirname "$0")/../e2e/lib/common.bash"
source "$(dirname "$0")/../e2e/lib/ser2net.bash"
source "$(dirname "$0")/lib/root.bash"
source "$(dirname "$0")/lib/farm.bash"
require_built "$BOARD"
require_ser2net
E2E_DEADLINE=120
chmod 755 "$E2E_TMP"
farm_root

farm_board board1
farm_boards_served
farm_start
farm_place alice board1
port=$BOARD_PORT_board1

# A connection to the port that has been taken (ESTABLISHED, on the
# server's side).
port_connected() {
  local hex
  hex=$(printf ':%04X' "$1")
  awk -v p="$hex" 'FNR > 1 && $4 == "01" && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# Four blocks, so that the burn is still going while the other client tries.
head -c $((4 * 32768)) /dev/urandom >"$E2E_TMP/home/alice.bin"
farm_pytest alice board1 test_burn "$E2E_TMP/home/alice.bin" "$FARM_ADDRESS" VANTREL_QUICK=1 &
burn=$!
wait_until "alice's burn to connect to the board's port" port_connected "$port"

# The other client: it connects, types a key and a line end, and reads what
# it is told; again and again while the burn goes on.
tries=0
while alive "$burn"; do
  exec {other}<>"/dev/tcp/127.0.0.1/$port"
  printf 'i\r' >&"$other" 2>/dev/null || true
  said=$(timeout 5 cat <&"$other" | tr -d '\r' | head -c 200 || true)
  exec {other}>&-
  alive "$burn" || break
  [[ $said == *"Port already in use"* ]] ||
    fail "a second connection during the burn was not refused; it was told: $(printf %q "$said")"
  tries=$((tries + 1))
  sleep 0.3
done
wait "$burn" || fail "alice's burn failed beside the other client: $(cat "$E2E_TMP/home/alice.pytest")"
[ "$tries" -ge 3 ] || fail "the burn ended before the other client could try three times ($tries)"
farm_flash board1 "$FARM_ADDRESS" $((4 * 32768)) "$E2E_TMP/board1.flash"
cmp -s "$E2E_TMP/home/alice.bin" "$E2E_TMP/board1.flash" || fail "the board's flash is not alice's file"
note "ok: $tries connections refused during a burn, which went on byte for byte"
