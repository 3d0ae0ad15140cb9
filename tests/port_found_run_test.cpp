// Finding the port, as a whole run meets it: a device with no UART behind
// it is said at once, naming the device, instead of after 55 attempts; a
// device the user may not open says who may, each point a line of its own.
#include <errno.h>
#include <grp.h>
#include <linux/serial.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/fake_serial_driver.h"
#include "tests/support/in_child.h"
#include "tests/support/run_main.h"

namespace {

TEST(PortFoundRun, ADeviceWithNoUartBehindItIsSaidAtOnce) {
  int master = -1, slave = -1;
  char path[128];
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  // As the kernel shows an 8250 port it found no UART at.
  test::FakePort port;
  port.type = PORT_UNKNOWN;
  port.termios_errno = EIO;
  test::FakeSerialDriver driver(port);
  test::RunSetup setup;
  setup.env = {{"VANTREL_COM1", path}};
  setup.args = {"rom.bin"};
  test::RunResult r = test::run_main(setup);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Comm. device name:  com1\n");
  EXPECT_EQ(r.err, std::string("vantrel: com1: ") + path +
                       ": no serial port behind it (the kernel found no UART there)\nCannot open device: com1\n");
  EXPECT_LT(r.end_us, 1000u * 1000) << "no attempt to find a target";
  close(slave);
  close(master);
}

TEST(PortFoundRun, ADeviceThatMayNotBeOpenedSaysWhoMayALineAPoint) {
  int master = -1, slave = -1;
  char path[128];
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  ASSERT_EQ(fchmod(slave, geteuid() == 0 ? 0600 : 0000), 0);
  const std::string said = test::in_child([&]() -> std::string {
    // Root may open anything: be someone who may not.
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
        return "cannot become nobody";
    }
    test::RunSetup setup;
    setup.env = {{"VANTREL_COM1", path}};
    test::RunResult r = test::run_main(setup);
    return std::to_string(r.status) + "|" + r.err;
  });
  const std::string start = std::string("1|vantrel: com1: ") + path + ": " + std::strerror(EACCES) + "\n" +
                            "vantrel: " + path + " is c";
  EXPECT_EQ(said.substr(0, start.size()), start) << said;
  EXPECT_NE(said.find("\nvantrel: a udev rule can give it to the group "), std::string::npos) << said;
  const std::string end = "\nCannot open device: com1\n";
  ASSERT_GE(said.size(), end.size());
  EXPECT_EQ(said.substr(said.size() - end.size()), end);
  close(slave);
  close(master);
}

}  // namespace
