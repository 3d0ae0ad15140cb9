#!/usr/bin/env bash
# scripts/install-deps while another apt holds a lock: it waits, says so
# once, and goes on when the lock is free; a lock held for good ends it
# with a line that says whose and what to do. All in an apt root of the
# test's own (apt's Dir options in APT_CONFIG, dpkg's database there, a
# file: archive of empty stand-ins for the packages): the machine's own
# apt, its locks and its packages are never touched.
set -euo pipefail
export LC_ALL=C
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: apt_lock: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || skip "install-deps asks sudo as a user; it installs as root only"
for tool in apt-get apt-config dpkg-deb sha256sum /usr/bin/python3; do
  command -v "$tool" >/dev/null || skip "no $tool here"
done

install_deps=$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps
root=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-apt-root.XXXXXX")
holder=
cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
chmod 755 "$root"  # apt fetches from the archive as _apt
mkdir -p "$root"/etc/apt/{apt.conf.d,preferences.d,sources.list.d} "$root"/var/lib/apt/lists \
  "$root"/var/cache/apt/archives "$root"/var/log/apt "$root"/var/lib/dpkg "$root"/archive
echo "deb [trusted=yes] file:$root/archive ./" >"$root/etc/apt/sources.list"
: >"$root/archive/Packages"

# apt.conf: everything apt and dpkg keep below the root; with a second
# argument, apt's own limit on the wait for dpkg's lock.
apt_conf() {
  cat <<EOF
Dir "$root/";
Dir::State "$root/var/lib/apt/";
Dir::State::status "$root/var/lib/dpkg/status";
Dir::Cache "$root/var/cache/apt/";
Dir::Etc "$root/etc/apt/";
Dir::Log "$root/var/log/apt/";
DPkg::Options { "--root=$root"; };
EOF
  [ -z "${1:-}" ] || echo "DPkg::Lock::Timeout \"$1\";"
}
apt_conf >"$root/apt.conf"
apt_conf 2 >"$root/apt-short.conf"
export APT_CONFIG=$root/apt.conf

fresh_database() {
  rm -rf "$root/var/lib/dpkg" "$root"/var/lib/apt/lists/*
  mkdir -p "$root/var/lib/dpkg"
  : >"$root/var/lib/dpkg/status"
}

# hold FILE: a process that holds FILE's lock as apt does (fcntl) until
# it is ended; $holder is its PID.
hold() {
  local ready=$root/held
  rm -f "$ready"
  /usr/bin/python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(600)' "$1" "$ready" &
  holder=$!
  for _ in $(seq 100); do [ -e "$ready" ] && return; sleep 0.1; done
  fail "the lock on $1 was not taken"
}
free() {
  kill "$holder"
  wait "$holder" 2>/dev/null || true
  holder=
}

# What install-deps installs, as it says it, from a run that finds none
# of it in the empty archive.
fresh_database
"$install_deps" >"$root/first.out" 2>&1 && fail "a run with an empty archive succeeded"
read -r -a packages <<<"$(sed -n 's/^Installing: //p' "$root/first.out")"
[ ${#packages[@]} -gt 0 ] || fail "install-deps named nothing to install: $(cat "$root/first.out")"

# An empty package of each name in the archive.
for p in "${packages[@]}"; do
  mkdir -p "$root/build/$p/DEBIAN"
  printf 'Package: %s\nVersion: 1\nArchitecture: all\nMaintainer: vantrel tests <tests@localhost>\nDescription: stand-in\n' \
    "$p" >"$root/build/$p/DEBIAN/control"
  dpkg-deb --build "$root/build/$p" "$root/archive/$p.deb" >/dev/null
  {
    cat "$root/build/$p/DEBIAN/control"
    echo "Filename: ./$p.deb"
    echo "Size: $(stat -c %s "$root/archive/$p.deb")"
    echo "SHA256: $(sha256sum "$root/archive/$p.deb" | cut -d' ' -f1)"
    echo
  } >>"$root/archive/Packages"
done

all_installed() {
  local p
  for p in "${packages[@]}"; do
    [ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] ||
      return 1
  done
}

# run_while_held FILE: install-deps runs while FILE is locked, is still
# waiting after 3 s, and succeeds once the lock is freed.
run_while_held() {
  hold "$1"
  local holder_pid=$holder
  "$install_deps" >"$root/run.out" 2>&1 &
  local run=$!
  sleep 3
  kill -0 "$run" 2>/dev/null || { wait "$run" || true; fail "$1 held: install-deps did not wait: $(cat "$root/run.out")"; }
  free
  wait "$run" || fail "$1 held, then freed: install-deps failed: $(cat "$root/run.out")"
  all_installed || fail "$1 held, then freed: not all installed: $(cat "$root/run.out")"
  [ "$(grep -c "process $holder_pid (python3)" "$root/run.out")" = 1 ] ||
    fail "$1 held: the wait and its holder not said once: $(cat "$root/run.out")"
}

# dpkg's lock, the lists known: apt-get install waits for it.
fresh_database
apt-get update >/dev/null
run_while_held "$root/var/lib/dpkg/lock-frontend"

# The lists' lock, the lists not fetched yet: the update waits for it.
fresh_database
run_while_held "$root/var/lib/apt/lists/lock"

# dpkg's lock held for good, apt waiting 2 s for it: the run ends there,
# naming the lock, its holder and what to do.
fresh_database
apt-get update >/dev/null
hold "$root/var/lib/dpkg/lock-frontend"
status=0
APT_CONFIG=$root/apt-short.conf "$install_deps" >"$root/run.out" 2>"$root/run.err" || status=$?
[ "$status" = 1 ] || fail "dpkg's lock held for good: status $status, not 1: $(cat "$root/run.out" "$root/run.err")"
want="install-deps: $root/var/lib/dpkg/lock-frontend is still held by process $holder (python3) after 2s: let it finish, then run make again"
[ "$(tail -n 1 "$root/run.err")" = "$want" ] ||
  fail "dpkg's lock held for good: the last line is not
$want
but: $(cat "$root/run.err")"
! grep -q '^\(Hit\|Get\|Ign\):' "$root/run.out" ||
  fail "dpkg's lock held for good: lists fetched after apt gave up on the lock: $(cat "$root/run.out")"
free
echo "apt_lock: install-deps waits for dpkg's lock and the lists' lock, and says what to do when one stays held"
