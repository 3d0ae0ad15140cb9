#include "line/tty/no_uart.h"

#include <errno.h>
#include <linux/serial.h>

namespace line {

TtyVerdict tty_verdict(const TtySigns& s) {
  if (s.termios_errno == 0) return TtyVerdict::kSerialLine;
  if (s.termios_errno != EIO) return TtyVerdict::kNotATerminal;
  // Only a UART driver's port has sysfs's type: with none (kSysfsNoType)
  // it is no empty UART port. Where the type is root's to read, or sysfs
  // is not there to ask, TIOCGSERIAL tells it.
  int type = s.sysfs_type;
  if (type == kSysfsTypeUnread || type == kSysfsNoTty) {
    if (s.serial_errno != 0) return TtyVerdict::kFailing;  // a hung-up port refuses even that
    type = s.serial_type;
  }
  return type == PORT_UNKNOWN ? TtyVerdict::kNoUart : TtyVerdict::kFailing;
}

TtySigns tty_signs(int fd, const std::string& tty_name) {
  const SerialDriver& driver = serial_driver();
  TtySigns s;
  s.termios_errno = driver.termios_errno(fd);
  s.sysfs_type = driver.uart_type(tty_name.c_str());
  serial_struct port{};
  s.serial_errno = driver.get_serial(fd, &port);
  s.serial_type = port.type;
  return s;
}

}  // namespace line
