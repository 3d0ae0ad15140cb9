# Shared by the guest tests: a QEMU guest with Debian's own kernel, so that
# the built tool meets the kernel's real serial drivers (8250 and ftdi_sio)
# while vantrel-board answers on the host side of each line.
# Sourced after tests/e2e/lib/common.bash, never run.
#
# The kernel comes from Debian's mirror as a package, fetched and unpacked
# here, never installed. It, the modules taken from it and the initramfs
# made for the built tool stay in a cache folder between runs:
# VANTREL_GUEST_CACHE, else $XDG_CACHE_HOME/vantrel-guest, else
# ~/.cache/vantrel-guest; one per user.
#
# Where no guest can be booted (no QEMU, no kernel to be had) the test says
# why and ends with 77, which CTest shows as skipped.

GUEST_SKIP=77
# The USB serial drivers and the files from the host (fw_cfg), with what
# they depend on.
GUEST_MODULES=(xhci-pci ftdi_sio qemu_fw_cfg)
GUEST_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
GUEST_BOOT_DEADLINE=${GUEST_BOOT_DEADLINE:-60}  # seconds; about 6 under TCG

skip() {
  echo "$E2E_NAME: skipped: $*"
  exit "$GUEST_SKIP"
}

# Seconds since an EPOCHREALTIME, to a tenth.
seconds_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }

# ---- the cache ---------------------------------------------------------------

guest_cache_dir() {
  local dir=${VANTREL_GUEST_CACHE:-}
  if [ -z "$dir" ]; then
    if [ -n "${XDG_CACHE_HOME:-}" ]; then
      dir=$XDG_CACHE_HOME/vantrel-guest
    elif [ -n "${HOME:-}" ]; then
      dir=$HOME/.cache/vantrel-guest
    else
      fail "neither VANTREL_GUEST_CACHE, XDG_CACHE_HOME nor HOME names a cache folder"
    fi
  fi
  mkdir -p "$(dirname "$dir")" && mkdir -p -m 700 "$dir" || fail "cannot make the cache folder $dir"
  # What is cached here is booted and run: only a folder of our own will do.
  [ ! -L "$dir" ] && [ -O "$dir" ] || fail "the cache folder $dir is not this user's own"
  echo "$dir"
}

# Runs the rest under the cache's lock: the guest tests run side by side and
# the first one fills the cache for all. What a run cut short left half
# made goes first: only a holder of the lock makes such folders.
with_cache_lock() {
  local lock=$GUEST_CACHE/lock
  (
    flock -w 600 9 || fail "waited 600 s for the cache's lock $lock"
    rm -rf "$GUEST_CACHE"/fetch.* "$GUEST_CACHE"/root.* "$GUEST_CACHE"/initramfs-*.tmp.*
    "$@"
  ) 9>>"$lock"
}

# The newest Debian 6.1 kernel package apt knows of.
guest_kernel_package() {
  apt-cache search --names-only '^linux-image-6\.1\.0-[0-9]+-amd64$' 2>/dev/null |
    cut -d' ' -f1 | sort -V | tail -1
}

# The module files NAMES need, dependencies first, from modules.dep in
# the unpacked tree ROOT for kernel VERSION, one path a line.
modules_needed() {
  local dep=$1/lib/modules/$2/modules.dep
  shift 2
  awk -v want="$*" '
    # modules.dep names modules by file; a module name may use - or _.
    function name_of(path) { sub(/.*\//, "", path); sub(/\.ko(\.[a-z]+)?$/, "", path); gsub(/-/, "_", path); return path }
    BEGIN { n = split(want, w, " "); for (i = 1; i <= n; i++) { gsub(/-/, "_", w[i]); wanted[w[i]] = 1 } }
    {
      file = $1; sub(/:$/, "", file)
      if (!(name_of(file) in wanted)) next
      found[name_of(file)] = 1
      for (i = NF; i >= 2; i--) if (!seen[$i]++) print $i
      if (!seen[file]++) print file
    }
    END { for (m in wanted) if (!(m in found)) { print "missing module " m > "/dev/stderr"; exit 1 } }
  ' "$dep"
}

# Fetches the kernel package and keeps what the guest needs of it in
# $GUEST_CACHE/kernel: vmlinuz, version, package and lib/modules with the
# modules and a modules.dep of them alone.
fetch_kernel() {
  local kernel=$GUEST_CACHE/kernel
  # ready names the modules taken: another list fetches again.
  [ "$(cat "$kernel/ready" 2>/dev/null)" = "${GUEST_MODULES[*]}" ] && return 0
  local package work version
  package=$(guest_kernel_package)
  [ -n "$package" ] ||
    skip "apt knows no linux-image-6.1*-amd64 package here (no Debian mirror, or apt-get update never ran)"
  work=$(mktemp -d "$GUEST_CACHE/fetch.XXXXXX")
  # apt checks the package against the mirror's signed lists.
  if ! (cd "$work" && apt-get download "$package") >"$work/download.log" 2>&1; then
    local said
    said=$(tail -3 "$work/download.log")
    rm -rf "$work"
    skip "cannot fetch $package from the Debian mirror: $said"
  fi
  dpkg-deb -x "$work"/"$package"_*.deb "$work/tree" || fail "cannot unpack $package"
  version=$(ls "$work/tree/lib/modules")
  [ -f "$work/tree/boot/vmlinuz-$version" ] || fail "$package holds no boot/vmlinuz-$version"
  # The package leaves modules.dep to depmod at its install: made here.
  busybox depmod -b "$work/tree" "$version" || fail "depmod failed on $package"
  local modules
  modules=$(modules_needed "$work/tree" "$version" "${GUEST_MODULES[@]}") || fail "$package lacks a module the guest needs"
  local keep=$work/keep moddir=lib/modules/$version m
  mkdir -p "$keep/$moddir"
  cp "$work/tree/boot/vmlinuz-$version" "$keep/vmlinuz"
  for m in $modules; do
    mkdir -p "$keep/$moddir/$(dirname "$m")"
    cp "$work/tree/$moddir/$m" "$keep/$moddir/$m"
  done
  grep -F -f <(sed 's/$/:/' <<<"$modules") "$work/tree/$moddir/modules.dep" >"$keep/$moddir/modules.dep"
  echo "$version" >"$keep/version"
  echo "$package" >"$keep/package"
  echo "${GUEST_MODULES[*]}" >"$keep/ready"
  rm -rf "$kernel"
  mv "$keep" "$kernel"
  rm -rf "$work"
}

# The shared libraries PROGRAMS need, ldd's way: each path a line.
libraries_of() {
  local program
  for program in "$@"; do
    ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }'
  done | sort -u
}

# Makes the initramfs for the programs given (busybox, the tool and any
# helper; each goes to /bin by its own name, with its libraries where ldd
# finds them) and prints its path. One is kept for each set of contents: a
# new build of the tool makes a new one, and only the last few used stay
# (builds side by side, such as build/ and build-asan/, each have theirs).
make_initramfs() {
  local libraries key out
  # A static program: ldd says so and fails.
  libraries=$(libraries_of "$@" 2>/dev/null || true)
  key=$( {
    cat "$GUEST_CACHE/kernel/package" "$GUEST_CACHE/kernel/ready" "$GUEST_LIB_DIR/init.sh"
    sha256sum "$@" $libraries
  } | sed "s|  .*/|  |" | sha256sum | cut -c1-16)
  out=$GUEST_CACHE/initramfs-$key.cpio
  if [ ! -f "$out" ]; then
    local root f
    root=$(mktemp -d "$GUEST_CACHE/root.XXXXXX")
    mkdir -p "$root"/{bin,dev,proc,sys,tmp,lib}
    cp "$GUEST_LIB_DIR/init.sh" "$root/init"
    chmod 755 "$root/init"
    cp -r "$GUEST_CACHE/kernel/lib/modules" "$root/lib/"
    for f in "$@"; do
      cp "$f" "$root/bin/$(basename "$f")"
    done
    for f in $libraries; do
      mkdir -p "$root$(dirname "$f")"
      cp -L "$f" "$root$f"
    done
    (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$out.tmp.$$" || fail "cpio failed"
    mv "$out.tmp.$$" "$out"
    rm -rf "$root"
  fi
  touch "$out"
  local old
  for old in $(ls -t "$GUEST_CACHE"/initramfs-*.cpio | tail -n +5); do
    rm -f "$old"
  done
  echo "$out"
}

# ---- the guest ---------------------------------------------------------------

# guest_prepare PROGRAM...: everything a boot needs, or a skip saying what
# is missing; sets GUEST_KERNEL and GUEST_INITRD.
guest_prepare() {
  command -v qemu-system-x86_64 >/dev/null ||
    skip "qemu-system-x86_64 is missing (scripts/install-deps installs qemu-system-x86)"
  command -v busybox >/dev/null ||
    skip "busybox is missing (scripts/install-deps installs busybox-static)"
  GUEST_CACHE=$(guest_cache_dir)
  if [ "$(cat "$GUEST_CACHE/kernel/ready" 2>/dev/null)" != "${GUEST_MODULES[*]}" ]; then
    command -v apt-get >/dev/null && command -v dpkg-deb >/dev/null ||
      skip "no apt-get or dpkg-deb here to fetch Debian's kernel with"
    # A skip or a failure in there ends this script with its status.
    with_cache_lock fetch_kernel
  fi
  GUEST_KERNEL=$GUEST_CACHE/kernel/vmlinuz
  GUEST_INITRD=$(with_cache_lock make_initramfs "$(command -v busybox)" "$@")
}

# guest_boot [--ttyS1 PTY] [--usb PTY] [--file NAME=PATH]...: boots the
# guest and waits for its first prompt (and for ttyUSB0, with --usb).
# --ttyS1 gives it a 16550 on ttyS1 (the 8250 driver), --usb an FTDI
# adapter on an xHCI controller (ftdi_sio, ttyUSB0), the line of each the
# host's pseudo-terminal PTY; --file puts the host's file PATH in the
# guest's /tmp/NAME. The console ttyS0 takes guest_sh's commands and a QMP
# monitor takes qmp's; sets GUEST_PID and GUEST_BOOT_SECONDS.
guest_boot() {
  local lines=() files=() usb=0
  while [ $# -gt 0 ]; do
    case $1 in
      --ttyS1) lines+=(-chardev "serial,id=ttyS1,path=$2" -device isa-serial,chardev=ttyS1,index=1) ;;
      --usb) lines+=(-device qemu-xhci,id=xhci -chardev "serial,id=usbline,path=$2"
                     -device "$GUEST_USB_DEVICE")
             usb=1 ;;
      --file) files+=("${2%%=*}")
              lines+=(-fw_cfg "name=opt/vantrel/${2%%=*},file=${2#*=}") ;;
      *) fail "guest_boot: unknown option $1" ;;
    esac
    shift 2
  done
  GUEST_DIR=$E2E_TMP/guest
  mkdir -p "$GUEST_DIR"
  GUEST_CONSOLE=$GUEST_DIR/console.out
  GUEST_QMP=$GUEST_DIR/qmp.out
  # QEMU's pipe chardevs: NAME.in is read by QEMU, NAME.out written.
  # cat, which keeps nothing back, copies what QEMU writes to files that
  # the waits below read (and a failure shows).
  mkfifo "$GUEST_DIR/con.in" "$GUEST_DIR/con.out" "$GUEST_DIR/qmp.fifo.in" "$GUEST_DIR/qmp.fifo.out"
  cat "$GUEST_DIR/con.out" >"$GUEST_CONSOLE" &
  cat "$GUEST_DIR/qmp.fifo.out" >"$GUEST_QMP" &
  local start=$EPOCHREALTIME
  # /dev/kvm may be there and still fail (a nested machine): TCG needs
  # nothing of the host.
  qemu-system-x86_64 -accel tcg -m 256 -nodefaults -no-user-config -display none -no-reboot \
    -kernel "$GUEST_KERNEL" -initrd "$GUEST_INITRD" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 8250.nr_uarts=4" \
    -chardev "pipe,id=console,path=$GUEST_DIR/con" -serial chardev:console \
    -chardev "pipe,id=qmp,path=$GUEST_DIR/qmp.fifo" -mon chardev=qmp,mode=control \
    "${lines[@]}" </dev/null >"$GUEST_DIR/qemu.out" 2>"$GUEST_DIR/qemu.err" &
  GUEST_PID=$!
  GUEST_SEQ=0
  local end=$((SECONDS + GUEST_BOOT_DEADLINE))
  until grep -q '^@@ready ' "$GUEST_CONSOLE"; do
    alive "$GUEST_PID" || fail "QEMU ended before the guest was up: $(cat "$GUEST_DIR/qemu.err")"
    [ "$SECONDS" -lt "$end" ] || fail "the guest was not up after ${GUEST_BOOT_DEADLINE}s"
    sleep 0.05
  done
  GUEST_BOOT_SECONDS=$(seconds_since "$start")
  note "guest up in ${GUEST_BOOT_SECONDS}s ($(sed -n 's/^@@ready //p' "$GUEST_CONSOLE"))"
  qmp '{"execute": "qmp_capabilities"}'
  local name
  for name in "${files[@]}"; do
    guest_must "cp /sys/firmware/qemu_fw_cfg/by_name/opt/vantrel/$name/raw /tmp/$name"
  done
  # USB finds the adapter a moment after its driver loads.
  [ "$usb" = 0 ] || guest_must "$(guest_wait_for '[ -c /dev/ttyUSB0 ]')"
}

# The FTDI adapter as QMP's device_add and the command line give it.
GUEST_USB_DEVICE=usb-serial,chardev=usbline,id=ftdi,bus=xhci.0

# guest_wait_for CONDITION [SECONDS]: a guest command that waits up to
# SECONDS (E2E_DEADLINE) for the shell CONDITION to hold, and fails when it
# never does.
guest_wait_for() {
  echo "i=0; while ! { $1; } && [ \$i -lt $((${2:-$E2E_DEADLINE} * 10)) ]; do i=\$((i + 1)); sleep 0.1; done; { $1; } || { echo 'never came: $1'; false; }"
}

# Pulls the FTDI adapter out of the guest, as a user pulls the plug, and
# plugs it in again.
usb_pull() {
  local before
  before=$(usb_deletions)
  qmp '{"execute": "device_del", "arguments": {"id": "ftdi"}}'
  wait_until "QEMU to take the adapter out" usb_deleted_since "$before"
}
usb_deletions() { grep -c '"DEVICE_DELETED".*"ftdi"' "$GUEST_QMP" || true; }
usb_deleted_since() { [ "$(usb_deletions)" -gt "$1" ]; }
usb_plug() {
  qmp "{\"execute\": \"device_add\", \"arguments\": {$(
    tr ',' '\n' <<<"driver=$GUEST_USB_DEVICE" | sed 's/^\([^=]*\)=\(.*\)$/"\1": "\2"/' | paste -sd, | sed 's/,/, /g')}}"
  guest_must "$(guest_wait_for '[ -c /dev/ttyUSB0 ]')"
}

# guest_sh [-t SECONDS] COMMAND: runs COMMAND (a line of the guest's sh)
# in the guest to its end; its output, status and wall time in GUEST_OUT,
# GUEST_STATUS and GUEST_SECONDS. The deadline (E2E_DEADLINE unless given) guards a hang.
guest_sh() {
  local deadline=$E2E_DEADLINE
  if [ "$1" = -t ]; then
    deadline=$2
    shift 2
  fi
  # The count of commands must live on in the script's own shell.
  [ "$BASHPID" = "$$" ] || fail "guest_sh in a subshell: $*"
  GUEST_SEQ=$((GUEST_SEQ + 1))
  local seq=$GUEST_SEQ
  local start=$EPOCHREALTIME
  printf '%s %s\n' "$seq" "$*" >"$GUEST_DIR/con.in"
  local end=$((SECONDS + deadline))
  until grep -q "^@@end $seq [0-9]*\$" "$GUEST_CONSOLE"; do
    alive "$GUEST_PID" || fail "QEMU ended while the guest ran: $*"
    [ "$SECONDS" -lt "$end" ] || fail "gave up after ${deadline}s on the guest's: $*"
    sleep 0.05
  done
  GUEST_SECONDS=$(seconds_since "$start")
  GUEST_STATUS=$(sed -n "s/^@@end $seq \([0-9]*\)\$/\1/p" "$GUEST_CONSOLE")
  GUEST_OUT=$(sed -n "/^@@begin $seq\$/,/^@@end $seq /p" "$GUEST_CONSOLE" | sed '1d;$d')
}

# guest_must [-t SECONDS] COMMAND: guest_sh that must succeed.
guest_must() {
  guest_sh "$@"
  [ "$GUEST_STATUS" = 0 ] || fail "in the guest, status $GUEST_STATUS from: ${*: -1}: $GUEST_OUT"
}

# QMP's answers so far, one a line; events are left out.
qmp_answers() { tr -d '\r' <"$GUEST_QMP" | grep -E '^\{"(return|error)"'; }

# qmp JSON: sends a QMP command and waits for its answer, in QMP_ANSWER.
QMP_ASKED=0
qmp() {
  QMP_ASKED=$((QMP_ASKED + 1))
  printf '%s\n' "$1" >"$GUEST_DIR/qmp.fifo.in"
  local end=$((SECONDS + E2E_DEADLINE))
  until [ "$(qmp_answers | wc -l)" -ge "$QMP_ASKED" ]; do
    alive "$GUEST_PID" || fail "QEMU ended while it had the QMP command $1"
    [ "$SECONDS" -lt "$end" ] || fail "no QMP answer after ${E2E_DEADLINE}s to $1"
    sleep 0.05
  done
  QMP_ANSWER=$(qmp_answers | sed -n "${QMP_ASKED}p")
  case $QMP_ANSWER in
    '{"return"'*) ;;
    *) fail "QMP refused $1: $QMP_ANSWER" ;;
  esac
}

# ---- the board at the host's end of a line ------------------------------------

# start_board NAME BOARD [vantrel-board options]: a vantrel-board on a new
# pseudo-terminal, writing its flash to NAME.img at its end; sets
# BOARD_PTY and BOARD_PID.
start_board() {
  local name=$1 profile=$2
  shift 2
  require_built "$BOARD"
  "$BOARD" --image "$E2E_TMP/$name.img" "$@" "$profile" </dev/null >"$E2E_TMP/$name.board.out" \
    2>"$E2E_TMP/$name.board.err" &
  BOARD_PID=$!
  wait_until "board $name's pseudo-terminal" test -s "$E2E_TMP/$name.board.out"
  BOARD_PTY=$(head -1 "$E2E_TMP/$name.board.out")
}

# stop_board NAME PID: ends the board, which then writes its flash.
stop_board() {
  kill -TERM "$2"
  wait "$2" || fail "board $1 ended badly: $(cat "$E2E_TMP/$1.board.err")"
}

# expect_flash NAME FILE ADDRESS FLASH_BASE: the stopped board NAME's flash
# holds FILE at ADDRESS, byte for byte.
expect_flash() {
  local image=$E2E_TMP/$1.img size offset
  size=$(stat -c %s "$2")
  offset=$(($3 - $4))
  cmp <(tail -c +$((offset + 1)) "$image" | head -c "$size") "$2" ||
    fail "board $1's flash at $3 differs from $(basename "$2")"
}

# expect_guest_status STATUS WHAT: GUEST_STATUS is STATUS.
expect_guest_status() {
  [ "$GUEST_STATUS" = "$1" ] || fail "$2: status $GUEST_STATUS, expected $1: $GUEST_OUT"
}
# expect_guest_line LINE WHAT: GUEST_OUT has the whole line LINE.
expect_guest_line() {
  grep -qxF -- "$1" <<<"$GUEST_OUT" || fail "$2: no line \"$1\" in: $GUEST_OUT"
}
