#!/usr/bin/env bash
# Runs one test as an ordinary user when the suite runs as root (as CI
# does): what root is let through (a device another program holds, a
# folder it may not write, a device it may not open) must be tested as a
# user meets it.
#   run_as_user.sh e2e SCRIPT     an end-to-end script
#   run_as_user.sh guest SCRIPT   a test in a QEMU guest (tests/guest/)
#   run_as_user.sh unit BINARY    the unit and whole-program tests
#   run_as_user.sh labgrid SOURCE [TEST]
#                                 the labgrid driver's tests in the checkout
#                                 SOURCE, or the one named TEST of them
# Exits 77 (skipped) when the suite already runs as an ordinary user, whose
# plain run is this one, or when no ordinary user can be had here.
set -euo pipefail
kind=$1
what=$2
one=${3:-}
if [ "$(id -u)" != 0 ]; then
  echo "the suite runs as $(id -un) already: its plain run is this one"
  exit 77
fi
if ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
  echo "no setpriv or no user nobody here: left out"
  exit 77
fi
build=${VANTREL_BUILD_DIR:?VANTREL_BUILD_DIR names the build folder}

# Copies the user can reach: the checkout may sit in a home only root may
# enter (CI's clone in /root).
stage=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-as-user.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/build" "$stage/work"
find "$build" -maxdepth 1 -type f -perm -u+x -exec cp {} "$stage/build/" \;
as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups
         env HOME="$stage/work" TMPDIR=/tmp VANTREL_BUILD_DIR="$stage/build")
case $kind in
  e2e)
    # The scripts in their place beside the README, whose commands some of
    # them check.
    mkdir -p "$stage/src/tests"
    cp -r "$(dirname "$what")" "$stage/src/tests/e2e"
    cp "$(dirname "$what")/../../README.md" "$stage/src/"
    chmod -R a+rX "$stage"
    chmod 777 "$stage/work"
    cd "$stage/work"
    "${as_user[@]}" bash "$stage/src/tests/e2e/$(basename "$what")"
    ;;
  guest)
    # The guest scripts and the end-to-end helpers they use, in their
    # places; the user's own cache, given the kernel root's cache holds so
    # that it is not fetched again.
    mkdir -p "$stage/tests/e2e" "$stage/cache"
    cp -r "$(dirname "$what")" "$stage/tests/guest"
    cp -r "$(dirname "$what")/../e2e/lib" "$stage/tests/e2e/"
    root_cache=${VANTREL_GUEST_CACHE:-${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/vantrel-guest}
    [ -f "$root_cache/kernel/ready" ] && cp -r "$root_cache/kernel" "$stage/cache/"
    chmod -R a+rX "$stage"
    chmod 777 "$stage/work"
    chown -R nobody "$stage/cache"
    cd "$stage/work"
    "${as_user[@]}" VANTREL_GUEST_CACHE="$stage/cache" bash "$stage/tests/guest/$(basename "$what")"
    ;;
  unit)
    chmod -R a+rX "$stage"
    chmod 777 "$stage/work"
    cd "$stage/work"
    "${as_user[@]}" "$stage/build/$(basename "$what")" --gtest_brief=1
    ;;
  labgrid)
    # The driver, its tests, the end-to-end helpers they use and the README
    # whose test file they run, in their places in the checkout.
    mkdir -p "$stage/src/tests/e2e" "$stage/src/contrib"
    cp -r "$what/tests/labgrid" "$stage/src/tests/"
    cp -r "$what/tests/e2e/lib" "$stage/src/tests/e2e/"
    cp -r "$what/contrib/labgrid" "$stage/src/contrib/"
    cp "$what/README.md" "$stage/src/"
    chmod -R a+rX "$stage"
    chmod 777 "$stage/work"
    cd "$stage/work"
    tests=$stage/src/tests/labgrid
    [ -z "$one" ] || tests+=/test_vantrel_driver.py::$one
    "${as_user[@]}" PYTHONDONTWRITEBYTECODE=1 \
      /usr/bin/python3 -m pytest -p no:cacheprovider -q "$tests"
    ;;
  *)
    echo "run_as_user.sh: unknown kind $kind" >&2
    exit 2
    ;;
esac
