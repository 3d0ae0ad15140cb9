#!/usr/bin/env bash
# Sixteen boards of a labgrid 26 farm burnt at once by sixteen clients,
# each a user of its own who created and acquired the board's place, each
# through the vantrel driver on a RemotePlace under labgrid's pytest
# plugin; every board's flash is then the client's file byte for byte.
set -euo pipefail
source "$(dirname "$0")/../e2e/lib/common.bash"
source "$(dirname "$0")/../e2e/lib/ser2net.bash"
source "$(dirname "$0")/lib/root.bash"
source "$(dirname "$0")/lib/farm.bash"
require_built "$BOARD"
require_ser2net
E2E_DEADLINE=120
chmod 755 "$E2E_TMP"  # the farm's users reach their files there
farm_root

n=16
for i in $(seq $n); do farm_board "board$i"; done
farm_boards_served
farm_start
# Each user makes a place, side by side.
pids=()
for i in $(seq $n); do
  farm_place "user$i" "board$i" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || exit 1; done

# Two blocks each, at once; quick exchanges: the same bytes, sooner.
pids=()
for i in $(seq $n); do
  head -c 40000 /dev/urandom >"$E2E_TMP/home/user$i.bin"
  farm_pytest "user$i" "board$i" test_burn "$E2E_TMP/home/user$i.bin" "$FARM_ADDRESS" VANTREL_QUICK=1 &
  pids+=($!)
done
failed=()
for i in $(seq $n); do
  wait "${pids[$((i - 1))]}" || failed+=("user$i")
done
for user in "${failed[@]}"; do
  echo "--- $user's client:" >&2
  cat "$E2E_TMP/home/$user.pytest" >&2
done
[ ${#failed[@]} = 0 ] || fail "${#failed[@]} of $n clients failed: ${failed[*]}"

for i in $(seq $n); do
  farm_flash "board$i" "$FARM_ADDRESS" 40000 "$E2E_TMP/board$i.flash"
  cmp -s "$E2E_TMP/home/user$i.bin" "$E2E_TMP/board$i.flash" ||
    fail "board$i's flash is not user$i's file: $(cmp "$E2E_TMP/home/user$i.bin" "$E2E_TMP/board$i.flash" 2>&1)"
done
note "ok: $n boards burnt at once by $n clients, each byte for byte"
