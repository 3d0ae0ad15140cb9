// Finding the port, as a whole run meets it: a device with no UART behind
// it is said at once, naming the device, instead of after 55 attempts; a
// device the user may not open says who may, each point a line of its own,
// and a udev rule only for a device udev manages.
#include <errno.h>
#include <grp.h>
#include <linux/serial.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/fake_serial_driver.h"
#include "tests/support/in_child.h"
#include "tests/support/run_main.h"
#include "tests/support/temp_dir.h"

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

// What a run says at `path`, which it may not open, as one who may not:
// "STATUS|standard error".
std::string refused_run(const std::string& path) {
  return test::in_child([&]() -> std::string {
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
}

// Each point a line of its own, behind the open's own error and before
// the run's.
void expect_said_a_line_a_point(const std::string& said, const std::string& path) {
  const std::string start = std::string("1|vantrel: com1: ") + path + ": " + std::strerror(EACCES) + "\n" +
                            "vantrel: " + path + " is c";
  EXPECT_EQ(said.substr(0, start.size()), start) << said;
  const std::string end = "\nCannot open device: com1\n";
  ASSERT_GE(said.size(), end.size());
  EXPECT_EQ(said.substr(said.size() - end.size()), end);
}

TEST(PortFoundRun, ADeviceThatMayNotBeOpenedSaysWhoMayALineAPoint) {
  int master = -1, slave = -1;
  char path[128];
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  ASSERT_EQ(fchmod(slave, geteuid() == 0 ? 0600 : 0000), 0);
  // The pseudo-terminal is this login's: as root, another's (nobody's) run
  // is refused; as a user, the mode refuses its own.
  const std::string said = refused_run(path);
  expect_said_a_line_a_point(said, path);
  EXPECT_EQ(said.find("udev"), std::string::npos) << "udev never sees a pseudo-terminal: " << said;
  const std::string cure = geteuid() == 0
                               ? "\nvantrel: it is a pseudo-terminal that root's program made: run vantrel as root, "
                               : "\nvantrel: it is a pseudo-terminal of yours: chmod u+rw " + std::string(path);
  EXPECT_NE(said.find(cure), std::string::npos) << said;
  close(slave);
  close(master);
}

TEST(PortFoundRun, ASerialDeviceThatMayNotBeOpenedGetsAUdevRule) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes a device node";
  // A node of ttyS6's number that no one may open: the open is refused
  // before the device is reached.
  const test::TempDir dir("node");
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string path = dir / "ttyS6";
  ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0000, makedev(4, 70)), 0) << std::strerror(errno);
  const std::string said = refused_run(path);
  expect_said_a_line_a_point(said, path);
  EXPECT_NE(said.find("\nvantrel: a udev rule can give it to the group "), std::string::npos) << said;
  EXPECT_NE(said.find("KERNEL==\"ttyS6\""), std::string::npos) << said;
}

}  // namespace
