// A stand-in for a serial port's driver (the serial_struct ioctls, TCGETS
// and the adapter's latency timer), as a USB adapter or an 8250 port would
// answer them, for tests on a pty, which has neither. The UART type in
// sysfs is the kernel's reader's, on the folder the test has set
// (line::use_tty_sysfs). Its port lives in memory shared with forked
// children, so that what a child's way out put back is seen by the test.
#pragma once

#include <string>

namespace test {

struct FakePort {
  int get_errno = 0;       // what TIOCGSERIAL answers (ENOTTY: no such ioctl)
  int termios_errno = 0;   // what TCGETS answers (EIO: an 8250 port with no UART); 0 asks the device
  int set_errno = 0;       // what TIOCSSERIAL answers (EPERM: refused)
  bool keeps_low_latency = true;  // a taken request shows in the flags
  int type = 4;            // the UART type: PORT_16550A (4), or PORT_UNKNOWN (0) for none behind it
  int flags = 0;
  int latency_ms = -1;     // the adapter's timer; -1 for none
  bool timer_follows_flag = true;  // as ftdi_sio: 1 ms while low latency is on
  char driver[32] = "ftdi_sio";
  // What it was asked.
  int sets = 0;
  int low_latency_seen = 0;  // flags with low latency were set this often
};

// Puts the stand-in in the kernel's place with `port` as it starts; the
// kernel's comes back when the guard goes.
class FakeSerialDriver {
 public:
  explicit FakeSerialDriver(const FakePort& port);
  ~FakeSerialDriver();
  FakeSerialDriver(const FakeSerialDriver&) = delete;
  FakeSerialDriver& operator=(const FakeSerialDriver&) = delete;

  FakePort& port();
};

}  // namespace test
