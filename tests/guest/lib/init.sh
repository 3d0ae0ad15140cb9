#!/bin/busybox sh
# The guest's first process: mounts what the tool looks at (/proc, /sys,
# /dev), loads the USB serial drivers and the one that shows the host's files, then runs the host's commands, read
# from the console /dev/ttyS0 one a line as "SEQ COMMAND", and answers each
# with its output between "@@begin SEQ" and "@@end SEQ STATUS".
/bin/busybox mkdir -p /sbin /usr/bin /usr/sbin
/bin/busybox --install -s
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
exec </dev/console >/dev/console 2>&1
# Kernel notices (a USB device gone, say) must not break into the answers.
dmesg -n 1
for m in xhci-pci ftdi_sio qemu_fw_cfg; do
  modprobe $m || echo "guest: modprobe $m failed"
done
export PATH=/bin:/sbin:/usr/bin:/usr/sbin HOME=/tmp TMPDIR=/tmp XDG_RUNTIME_DIR=/tmp/run
mkdir -m 700 /tmp/run
cd /tmp

# The answers' lines end in LF alone; the host's commands are not echoed.
stty -F /dev/ttyS0 -echo -onlcr
echo "@@ready $(uname -r)" >/dev/ttyS0
while IFS= read -r line; do
  seq=${line%% *}
  # Not in a subshell: a command may start one in the background that a
  # later one waits for.
  eval "${line#* }" </dev/null >/tmp/.answer 2>&1
  status=$?
  echo "@@begin $seq"
  cat /tmp/.answer
  # The end mark starts a line of its own, after a last line left open
  # (a progress count ends in CR).
  [ -z "$(tail -c 1 /tmp/.answer)" ] || echo
  echo "@@end $seq $status"
done </dev/ttyS0 >/dev/ttyS0 2>&1
poweroff -f
