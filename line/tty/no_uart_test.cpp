// Whether a device node has a UART behind it, as open_host_serial decides
// it: each kind of node as the kernel shows it, with a stand-in sysfs
// read by the kernel's own readers and, where an ioctl answers what only
// a real port could, the stand-in driver on a pty.
#include "line/tty/no_uart.h"

#include <errno.h>
#include <linux/serial.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "line/line.h"
#include "line/tty/host_serial.h"
#include "line/tty/stable_name.h"
#include "tests/support/fake_serial_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tty_sysfs.h"

namespace line {
namespace {

const std::string kNoUart = "no serial port behind it (the kernel found no UART there)";

// What sysfs shows of the node, as Linux 6.1 shows it in a QEMU guest:
// serial_core's ports have a type (0 where the 8250 driver found no UART),
// a USB adapter's tty has none.
enum class Sysfs { kNone, kUsbSerial, kCdcAcm, kUartOf16550, kUartOfNone };

struct Case {
  const char* what;
  bool regular_file;  // else a pty, standing for the port
  Sysfs sysfs;
  int termios_errno;  // what TCGETS answers, where the pty cannot
  int serial_errno;   // what TIOCGSERIAL answers
  int serial_type;
  std::string why;    // "" where the line opens
};

test::FakePort port_of(const Case& c) {
  test::FakePort p;
  p.termios_errno = c.termios_errno;
  p.get_errno = c.serial_errno;
  p.type = c.serial_type;
  return p;
}

void show(const test::TtySysfs& sysfs, const std::string& name, Sysfs what) {
  switch (what) {
    case Sysfs::kNone:
      return;
    case Sysfs::kUsbSerial:
      sysfs.put(name, "device/latency_timer", "16\n");
      sysfs.driver(name, "usb-serial", "ftdi_sio");
      return;
    case Sysfs::kCdcAcm:
      sysfs.driver(name, "usb", "cdc_acm");
      return;
    case Sysfs::kUartOf16550:  // found through PnP, as a PC's are
      sysfs.put(name, "type", "4\n");
      sysfs.driver(name, "pnp", "serial");
      return;
    case Sysfs::kUartOfNone:
      sysfs.put(name, "type", "0\n");
      sysfs.driver(name, "platform", "serial8250");
      return;
  }
}

TEST(NoUart, EachKindOfNodeAsTheKernelShowsIt) {
  const std::string eio = std::strerror(EIO);
  const Case cases[] = {
      {"ttyS1 with a 16550", false, Sysfs::kUartOf16550, 0, 0, PORT_16550A, ""},
      {"ttyS3 with no UART", false, Sysfs::kUartOfNone, EIO, 0, PORT_UNKNOWN, kNoUart},
      {"ttyS3 with no UART, no sysfs here", false, Sysfs::kNone, EIO, 0, PORT_UNKNOWN, kNoUart},
      {"ttyUSB0 on ftdi_sio (type unknown)", false, Sysfs::kUsbSerial, 0, 0, PORT_UNKNOWN, ""},
      {"ttyACM0 on cdc-acm (type unknown)", false, Sysfs::kCdcAcm, 0, 0, PORT_UNKNOWN, ""},
      {"a pty", false, Sysfs::kNone, 0, ENOTTY, 0, ""},
      {"a regular file", true, Sysfs::kNone, 0, ENOTTY, 0, "not a serial device"},
      // Never taken for an empty port: not a UART driver's, or a UART
      // the kernel knows.
      {"ttyUSB0 failing (type unknown)", false, Sysfs::kUsbSerial, EIO, 0, PORT_UNKNOWN, eio},
      {"ttyS1 with a 16550 that failed to start", false, Sysfs::kUartOf16550, EIO, 0, PORT_16550A, eio},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir("no-uart");
    int master = -1, slave = -1;
    char pty_path[128];
    ASSERT_EQ(openpty(&master, &slave, pty_path, nullptr, nullptr), 0);
    std::string path = pty_path;
    if (c.regular_file) {
      dir.put("ttyS9", "");
      path = dir / "ttyS9";
    }
    test::TtySysfs sysfs;
    show(sysfs, kernel_name(path), c.sysfs);
    test::FakeSerialDriver driver(port_of(c));
    OpenError err;
    auto l = open_host_serial(path, &err);
    if (c.why.empty()) {
      EXPECT_NE(l, nullptr) << err.why;
    } else {
      EXPECT_EQ(l, nullptr);
      EXPECT_EQ(err.why, path + ": " + c.why);
      EXPECT_EQ(err.nothing_there, c.why == kNoUart) << "only an empty port may be named wrongly";
      EXPECT_EQ(driver.port().sets, 0) << "refused before it is touched";
    }
    l.reset();
    close(master);
    close(slave);
  }
}

// What sysfs cannot show on every host: its type is root's to read
// (mode 0440), and a port that has hung up refuses even TIOCGSERIAL.
TEST(NoUart, WhereSysfsKeepsTheTypeTIOCGSERIALTellsIt) {
  const struct {
    const char* what;
    TtySigns signs;
    TtyVerdict verdict;
  } cases[] = {
      {"no UART, type root's", {EIO, kSysfsTypeUnread, 0, PORT_UNKNOWN}, TtyVerdict::kNoUart},
      {"a 16550 failing, type root's", {EIO, kSysfsTypeUnread, 0, PORT_16550A}, TtyVerdict::kFailing},
      {"hung up, type root's", {EIO, kSysfsTypeUnread, EIO, 0}, TtyVerdict::kFailing},
      {"hung up, no sysfs", {EIO, kSysfsNoTty, EIO, 0}, TtyVerdict::kFailing},
      {"sysfs says none, TIOCGSERIAL a 16550", {EIO, PORT_UNKNOWN, 0, PORT_16550A}, TtyVerdict::kNoUart},
      {"sysfs says a 16550, TIOCGSERIAL none", {EIO, PORT_16550A, 0, PORT_UNKNOWN}, TtyVerdict::kFailing},
      {"an adapter, no type file", {EIO, kSysfsNoType, 0, PORT_UNKNOWN}, TtyVerdict::kFailing},
      {"a working port with type unknown", {0, PORT_UNKNOWN, 0, PORT_UNKNOWN}, TtyVerdict::kSerialLine},
      {"no terminal", {ENOTTY, kSysfsNoTty, ENOTTY, 0}, TtyVerdict::kNotATerminal},
  };
  for (const auto& c : cases) EXPECT_EQ(tty_verdict(c.signs), c.verdict) << c.what;
}

}  // namespace
}  // namespace line
