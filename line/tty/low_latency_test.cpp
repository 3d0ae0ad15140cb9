// Low latency asked of a host serial port's driver, against a stand-in for
// the driver on a pty: what each kind of driver ends up with while the
// line is open and after it is let go, and what the user is told.
#include <errno.h>
#include <linux/serial.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "line/tty/host_serial.h"
#include "tests/support/capture.h"
#include "tests/support/fake_serial_driver.h"

namespace line {
namespace {

// Flags a user may set and one only the administrator may: both must come
// through untouched.
constexpr int kOtherFlags = ASYNC_SPD_HI | ASYNC_SKIP_TEST;
constexpr int kLow = ASYNC_LOW_LATENCY;
const char kRule[] = "vantrel:   ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
                     "ATTR{latency_timer}=\"1\"\n";

struct Case {
  const char* what;
  test::FakePort port;
  int flags_open;    // while the line is open
  bool said;         // the latency timer and the udev rule are shown
};

test::FakePort port(int get_errno, int set_errno, bool keeps, int flags, int latency_ms) {
  test::FakePort p;
  p.get_errno = get_errno;
  p.set_errno = set_errno;
  p.keeps_low_latency = keeps;
  p.flags = flags;
  p.latency_ms = latency_ms;
  return p;
}

TEST(LowLatency, EachKindOfDriver) {
  const Case cases[] = {
      {"an FTDI adapter takes it", port(0, 0, true, kOtherFlags, 16), kOtherFlags | kLow, false},
      {"an 8250 port takes it (no timer)", port(0, 0, true, kOtherFlags, -1), kOtherFlags | kLow, false},
      {"already low", port(0, 0, true, kOtherFlags | kLow, 16), kOtherFlags | kLow, false},
      {"refused, timer at 16 ms", port(0, EPERM, true, kOtherFlags, 16), kOtherFlags, true},
      {"refused, timer at 1 ms", port(0, EINVAL, true, kOtherFlags, 1), kOtherFlags, false},
      {"refused, no timer", port(0, EPERM, true, kOtherFlags, -1), kOtherFlags, false},
      {"taken but dropped, timer at 2 ms", port(0, 0, false, kOtherFlags, 2), kOtherFlags, true},
      {"no such ioctl (a pty)", port(ENOTTY, 0, true, kOtherFlags, 16), kOtherFlags, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int master = -1, slave = -1;
    char path[128];
    ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
    test::FakeSerialDriver driver(c.port);
    test::StderrCapture capture;
    OpenError err;
    auto l = open_host_serial(path, &err);
    ASSERT_NE(l, nullptr) << err.why;
    EXPECT_EQ(driver.port().flags, c.flags_open);
    EXPECT_EQ(driver.port().sets, (c.port.get_errno || (c.port.flags & kLow)) ? 0 : 1) << "asked once, if at all";
    l.reset();
    EXPECT_EQ(driver.port().flags, c.port.flags) << "the port's flags come back";
    std::string said = capture.finish();
    if (c.said) {
      int ms = c.port.latency_ms;
      EXPECT_EQ(said.find(std::string("vantrel: ") + path + ": the adapter holds what it receives for up to " +
                          std::to_string(ms) + " ms"),
                0u)
          << said;
      // What a pause costs, in the figures of the load and the wire.
      EXPECT_NE(said.find("at each pause for the board, one every 64 bytes (which take 5.6 ms at 115200)\n"),
                std::string::npos)
          << said;
      EXPECT_NE(said.find(kRule), std::string::npos) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;
    } else {
      EXPECT_EQ(said, "");
    }
    close(master);
    close(slave);
  }
}

TEST(LowLatency, TheRuleNamesTheDeviceWhereTheDriverIsUnknown) {
  int master = -1, slave = -1;
  char path[128];
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  test::FakePort p = port(0, EPERM, true, 0, 16);
  p.driver[0] = '\0';
  test::FakeSerialDriver driver(p);
  test::StderrCapture capture;
  OpenError err;
  auto l = open_host_serial(path, &err);
  ASSERT_NE(l, nullptr) << err.why;
  l.reset();
  std::string said = capture.finish();
  std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
  EXPECT_NE(said.find("SUBSYSTEM==\"usb-serial\", KERNEL==\"" + name + "\", ATTR{latency_timer}=\"1\""),
            std::string::npos)
      << said;
  close(master);
  close(slave);
}

}  // namespace
}  // namespace line
