// What a serial port's driver offers beyond termios: its serial_struct
// (TIOCGSERIAL and TIOCSSERIAL: the UART type behind the device, the
// low-latency flag) and, for a USB adapter, the latency timer it shows in
// sysfs. A table of operations, so that a test can stand in for a driver
// this machine does not have.
#pragma once

#include <linux/serial.h>

namespace line {

struct SerialDriver {
  // 0, or the errno of the refusal (ENOTTY for a pty or a driver without
  // the ioctl). Both are safe inside a signal handler.
  int (*get_serial)(int fd, serial_struct* s);
  int (*set_serial)(int fd, const serial_struct* s);
  // The adapter's latency timer in ms, from
  // /sys/class/tty/NAME/device/latency_timer; -1 where there is none.
  int (*latency_timer_ms)(const char* tty_name);
  // The name of the device's driver (ftdi_sio), "" where none is known.
  void (*driver_name)(const char* tty_name, char* out, unsigned cap);
};

// The driver every host serial line asks: the kernel's, unless a test has
// put a stand-in in its place.
const SerialDriver& serial_driver();
// Tests: asks `driver` from now on; null puts the kernel's back.
void use_serial_driver(const SerialDriver* driver);

}  // namespace line
