// The kernel's sysfs readers, on a stand-in /sys/class/tty laid out as the
// kernel lays it out: the numbers they take, the ones they refuse, and a
// file that only root may read, as serial_core's type is.
#include "line/tty/serial_driver.h"

#include <grp.h>
#include <linux/serial.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/in_child.h"
#include "tests/support/tty_sysfs.h"

namespace line {
namespace {

const SerialDriver& kernel() { return kernel_serial_driver(); }

TEST(SysfsReaders, TheLatencyTimerIsAByteOfMilliseconds) {
  const struct {
    const char* text;
    int ms;
  } cases[] = {
      {"16\n", 16}, {"1\n", 1},     {"0\n", 0},      {"255\n", 255}, {"255", 255}, {"256\n", -1},
      {"-1\n", -1}, {"-2\n", -1}, {"abc\n", -1},  {"16 ms\n", -1}, {"\n", -1},     {"", -1},     {"99999999999999999999\n", -1},
  };
  test::TtySysfs sysfs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sysfs.put("ttyUSB0", "device/latency_timer", c.text);
    EXPECT_EQ(kernel().latency_timer_ms("ttyUSB0"), c.ms);
  }
  sysfs.add("ttyS0");
  EXPECT_EQ(kernel().latency_timer_ms("ttyS0"), -1) << "a port with no timer";
  EXPECT_EQ(kernel().latency_timer_ms("ttyUSB7"), -1) << "a tty sysfs does not show";
}

TEST(SysfsReaders, TheUartTypeAndWhereThereIsNone) {
  test::TtySysfs sysfs;
  sysfs.put("ttyS0", "type", "4\n");
  sysfs.put("ttyS3", "type", "0\n");
  sysfs.put("ttyS5", "type", "unknown\n");
  sysfs.put("ttyS6", "type", "-4\n");
  sysfs.driver("ttyUSB0", "usb-serial", "ftdi_sio");
  sysfs.put("up", "type", "4\n");  // what ".." would reach
  const struct {
    const char* name;
    int type;
  } cases[] = {
      {"ttyS0", PORT_16550A},       {"ttyS3", PORT_UNKNOWN},     {"ttyS5", kSysfsTypeUnread},
      {"ttyS6", kSysfsTypeUnread},  {"ttyUSB0", kSysfsNoType},   {"ttyS9", kSysfsNoTty},
      {"", kSysfsNoTty},            {"..", kSysfsNoTty},         {"up/..", kSysfsNoTty},
  };
  for (const auto& c : cases) EXPECT_EQ(kernel().uart_type(c.name), c.type) << "'" << c.name << "'";
}

// serial_core's type is 0440 root's: a user reads that there is one, not
// what it says.
TEST(SysfsReaders, AUartTypeOnlyRootMayReadIsUnread) {
  test::TtySysfs sysfs;
  sysfs.put("ttyS3", "type", "0\n");
  ASSERT_EQ(chmod(sysfs.path("ttyS3", "type").c_str(), 0), 0);
  ASSERT_EQ(chmod(sysfs.root().c_str(), 0755), 0);
  const std::string said = test::in_child([]() -> std::string {
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
        return "cannot become nobody";
    }
    return std::to_string(kernel_serial_driver().uart_type("ttyS3"));
  });
  EXPECT_EQ(said, std::to_string(kSysfsTypeUnread));
}

TEST(SysfsReaders, TheDriverIsTheLastPartOfItsLink) {
  test::TtySysfs sysfs;
  sysfs.driver("ttyUSB0", "usb-serial", "ftdi_sio");
  sysfs.add("ttyS0");
  const struct {
    const char* name;
    unsigned cap;
    std::string driver;
  } cases[] = {
      {"ttyUSB0", 64, "ftdi_sio"}, {"ttyUSB0", 5, "ftdi"}, {"ttyS0", 64, ""}, {"ttyUSB9", 64, ""}, {"..", 64, ""},
  };
  for (const auto& c : cases) {
    char out[64] = "left";
    kernel().driver_name(c.name, out, c.cap);
    EXPECT_EQ(out, c.driver) << c.name << " in " << c.cap;
  }
}

TEST(SysfsReaders, TheHostsSysfsComesBack) {
  {
    test::TtySysfs sysfs;
    sysfs.put("ttyS0", "type", "4\n");
    ASSERT_EQ(kernel().uart_type("ttyS0"), PORT_16550A);
  }
  // /sys/class/tty/ptmx is on every host with ptys: it is no UART.
  EXPECT_EQ(kernel().uart_type("ptmx"), access("/sys/class/tty/ptmx", F_OK) == 0 ? kSysfsNoType : kSysfsNoTty);
}

}  // namespace
}  // namespace line
