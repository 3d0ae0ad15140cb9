// Whether a device node that opened has a UART behind it, told by what the
// kernel shows of it.
//
// The kernel makes device nodes for 8250 ports it found no UART at (on
// most PCs ttyS1 to ttyS3). serial_core opens such a port, marks it with
// an I/O error and then answers EIO to TCGETS and every other request but
// TIOCGSERIAL, which still gives the type: PORT_UNKNOWN. The type alone
// says nothing: the usb-serial drivers (ftdi_sio, pl2303, cp210x, ch341
// ...) and cdc-acm leave it at PORT_UNKNOWN too, and their ports answer
// TCGETS. So a node has no UART behind it only when TCGETS fails with EIO
// and the port is a UART driver's whose type is unknown.
#pragma once

#include <string>

#include "line/tty/serial_driver.h"

namespace line {

struct TtySigns {
  int termios_errno = 0;           // what TCGETS answered: 0, or its errno
  int sysfs_type = kSysfsNoTty;    // SerialDriver::uart_type
  int serial_errno = 0;            // what TIOCGSERIAL answered: 0, or its errno
  int serial_type = 0;             // its type, when it answered
};

enum class TtyVerdict {
  kSerialLine,     // a terminal that answers: a UART, a USB adapter, a pty
  kNoUart,         // a UART port with no UART behind it
  kNotATerminal,   // no terminal at all (a file, /dev/null)
  kFailing,        // a terminal that answers EIO for some other cause
};

TtyVerdict tty_verdict(const TtySigns& signs);

// The signs of the open terminal `fd`, known to sysfs as `tty_name`
// (ttyS3), asked of serial_driver().
TtySigns tty_signs(int fd, const std::string& tty_name);

}  // namespace line
