#!/usr/bin/env bash
# A labgrid 26 farm's places between users: a place one user holds is
# refused to another (its acquire, and its client's burn through the
# driver, which leaves the board untouched) until the holder releases it;
# a load the board refuses ends in the driver's ExecutionError with the
# tool's reason, under pytest and under labgrid-client bootstrap.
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

farm_board held
farm_board refusing --fault load-error
farm_boards_served
farm_start
farm_place alice held &
alice=$!
farm_place carol refusing
wait "$alice"
refusal="Error: Got error from target:  the flash is write-protected"

# bob's acquire and his burn, while alice holds the place.
status=0
farm_client bob -p held acquire >"$E2E_TMP/bob.acquire" 2>&1 || status=$?
[ "$status" = 1 ] || fail "bob's acquire of alice's place ended with $status, expected 1: $(cat "$E2E_TMP/bob.acquire")"
grep -qF "Place held is already acquired by $(farm_host)/alice" "$E2E_TMP/bob.acquire" ||
  fail "bob's refused acquire does not name alice: $(cat "$E2E_TMP/bob.acquire")"
head -c 2000 /dev/urandom >"$E2E_TMP/home/bob.bin"
status=0
farm_pytest bob held test_burn "$E2E_TMP/home/bob.bin" "$FARM_ADDRESS" VANTREL_QUICK=1 || status=$?
[ "$status" != 0 ] || fail "bob's client burnt alice's place: $(cat "$E2E_TMP/home/bob.pytest")"
grep -qF "acquired by alice" "$E2E_TMP/home/bob.pytest" ||
  fail "bob's client does not say alice holds the place: $(cat "$E2E_TMP/home/bob.pytest")"

# alice burns; then releases, and bob may have the place.
head -c 2000 /dev/urandom >"$E2E_TMP/home/alice.bin"
farm_pytest alice held test_burn "$E2E_TMP/home/alice.bin" "$FARM_ADDRESS" VANTREL_QUICK=1 ||
  fail "alice's burn failed: $(cat "$E2E_TMP/home/alice.pytest")"
farm_client alice -p held release >"$E2E_TMP/alice.release" 2>&1 ||
  fail "alice could not release her place: $(cat "$E2E_TMP/alice.release")"
farm_client bob -p held acquire >"$E2E_TMP/bob.acquire" 2>&1 ||
  fail "bob could not acquire the place alice released: $(cat "$E2E_TMP/bob.acquire")"

# The refused load, under pytest (client_burn.py checks the error) and
# under labgrid-client bootstrap: labgrid's client shows a driver's
# ExecutionError as a traceback, status 2, whose last line holds it.
head -c 2000 /dev/urandom >"$E2E_TMP/home/carol.bin"
farm_pytest carol refusing test_refused_load "$E2E_TMP/home/carol.bin" "$FARM_ADDRESS" ||
  fail "carol's refused load did not end as it should: $(cat "$E2E_TMP/home/carol.pytest")"
status=0
farm_as carol env VANTREL_QUICK=1 labgrid-client -c "$E2E_TMP/home/carol.env.yaml" -p refusing bootstrap "$E2E_TMP/home/carol.bin" \
  >"$E2E_TMP/carol.bootstrap.out" 2>"$E2E_TMP/carol.bootstrap.err" || status=$?
[ "$status" = 2 ] || fail "bootstrap of a refused load ended with $status, expected 2: $(cat "$E2E_TMP/carol.bootstrap.err")"
tail -1 "$E2E_TMP/carol.bootstrap.err" | grep -qxF "labgrid.driver.exception.ExecutionError: vantrel exited with status 1: $refusal" ||
  fail "bootstrap's last line is not the driver's error: $(cat "$E2E_TMP/carol.bootstrap.err")"
tr -d '\r' <"$E2E_TMP/carol.bootstrap.out" | grep -qxF "$refusal" ||
  fail "bootstrap does not show the tool's own lines: $(cat "$E2E_TMP/carol.bootstrap.out")"

# What bob's refused client sent never reached the board: alice's bytes.
farm_flash held "$FARM_ADDRESS" 2000 "$E2E_TMP/held.flash"
cmp -s "$E2E_TMP/home/alice.bin" "$E2E_TMP/held.flash" || fail "the held board's flash is not alice's file"
note "ok: a held place refused to another user, and a refused load said by the driver"
