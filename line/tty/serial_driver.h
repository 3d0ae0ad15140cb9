// What a serial port's driver offers beyond termios: its serial_struct
// (TIOCGSERIAL and TIOCSSERIAL: the UART type behind the device, the
// low-latency flag), whether TCGETS answers at all, and what sysfs shows
// of the port: serial_core's UART type and, for a USB adapter, its latency
// timer and driver. A table of operations, so that a test can stand in for
// a driver this machine does not have; the kernel's sysfs readers read
// below a folder that a test can move (use_tty_sysfs).
#pragma once

#include <linux/serial.h>

#include <string>

namespace line {

struct SerialDriver {
  // 0, or the errno of the refusal (ENOTTY for a pty or a driver without
  // the ioctl). Both are safe inside a signal handler.
  int (*get_serial)(int fd, serial_struct* s);
  int (*set_serial)(int fd, const serial_struct* s);
  // 0 when TCGETS answers, else its errno: ENOTTY for a file that is no
  // terminal, EIO for a serial_core port that the kernel opened although
  // it found no UART there.
  int (*termios_errno)(int fd);
  // The UART type in /sys/class/tty/NAME/type (PORT_UNKNOWN, 0, for none
  // found), or one of the kSysfs values below.
  int (*uart_type)(const char* tty_name);
  // The adapter's latency timer in ms, from
  // /sys/class/tty/NAME/device/latency_timer; -1 where there is none.
  int (*latency_timer_ms)(const char* tty_name);
  // The name of the device's driver (ftdi_sio), "" where none is known.
  void (*driver_name)(const char* tty_name, char* out, unsigned cap);
};

// What uart_type says where it has no type to give. Only serial_core
// ports (8250 and the other UART drivers) have the file.
constexpr int kSysfsTypeUnread = -1;  // there, but only root may read it (or it holds no number)
constexpr int kSysfsNoType = -2;      // the tty has none: no UART driver's (usb-serial, cdc-acm)
constexpr int kSysfsNoTty = -3;       // sysfs shows no such tty: not mounted here, or a pty

// The driver every host serial line asks: the kernel's, unless a test has
// put a stand-in in its place.
const SerialDriver& serial_driver();
// Tests: asks `driver` from now on; null puts the kernel's back.
void use_serial_driver(const SerialDriver* driver);
// The kernel's own, whoever is in use: a stand-in passes on to it what it
// does not fake.
const SerialDriver& kernel_serial_driver();
// Tests: the kernel's readers take `dir` for /sys/class/tty (a folder of
// NAME/type, NAME/device/latency_timer, NAME/device/driver -> ...); ""
// puts the host's back.
void use_tty_sysfs(const std::string& dir);

}  // namespace line
