// The host serial line on real pseudo-terminals. The test keeps the slave
// open on a descriptor of its own ("keeper"): it looks at the settings the
// line leaves behind through it, and it holds no lock, so the line's own
// open still succeeds.

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <pwd.h>
#include <sys/stat.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "line/line.h"
#include "line/tty/host_serial.h"
#include "line/tty/termios2.h"
#include "platform/lines/open_line.h"
#include "tests/support/capture.h"
#include "tests/support/fake_serial_driver.h"
#include "tests/support/in_child.h"
#include "tests/support/patience.h"
#include "tests/support/temp_dir.h"

namespace line {
namespace {


struct Pty {
  int master = -1;
  int keeper = -1;
  std::string path;

  Pty() {
    if (openpty(&master, &keeper, nullptr, nullptr, nullptr) != 0) return;
    char name[128];
    if (ttyname_r(keeper, name, sizeof name) == 0) path = name;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (keeper >= 0) close(keeper);
  }
  void close_master() {
    close(master);
    master = -1;
  }
};

bool wait_for(int fd, short events) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, test::kPatienceMs) > 0;
}

// Reads `count` bytes from the master, or what came before it stayed quiet.
std::string from_master(int master, size_t count) {
  std::string got;
  char buf[512];
  while (got.size() < count && wait_for(master, POLLIN)) {
    ssize_t n = read(master, buf, std::min(sizeof buf, count - got.size()));
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

bool master_has_input(int master) {
  pollfd p{master, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// One wait as the machine makes it: poll what the line asks for, then
// hand it what came. False when nothing came in time.
bool wait_line(Line& l, bool rx_room = true) {
  Line::Wait w = l.wait_for(rx_room);
  if (w.fd < 0 || w.events == 0) return false;
  pollfd p{w.fd, w.events, 0};
  if (poll(&p, 1, test::kPatienceMs) <= 0) return false;
  l.on_ready(0, p.revents);
  return true;
}

// Takes `count` bytes from the line, waiting as the machine does.
std::string from_line(Line& l, size_t count) {
  std::string got;
  uint8_t buf[512];
  for (;;) {
    for (size_t n; (n = l.receive(0, buf, sizeof buf)) > 0;) got.append(reinterpret_cast<char*>(buf), n);
    if (got.size() >= count || !wait_line(l)) return got;
  }
}

// Hands `bytes` to the line and sees them written, as the waits would.
bool to_line(Line& l, const std::string& bytes) {
  for (char c : bytes) {
    for (int tries = 0; !l.send(0, static_cast<uint8_t>(c)); ++tries) {
      l.flush_out(0);
      if (tries > 0 && !wait_line(l, false)) return false;
    }
  }
  while (l.wait_for(false).events & POLLOUT) {
    l.flush_out(0);
    if ((l.wait_for(false).events & POLLOUT) && !wait_line(l, false)) return false;
  }
  return true;
}

std::string every_byte() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

std::unique_ptr<HostSerial> open_ok(const std::string& path) {
  OpenError err;
  auto l = open_host_serial(path, &err);
  EXPECT_NE(l, nullptr) << err.why;
  return l;
}

TEST(HostSerial, CookedPtyBecomesRawBothWays) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  termios t{};
  ASSERT_EQ(tcgetattr(pty.keeper, &t), 0);
  ASSERT_TRUE(t.c_lflag & ECHO) << "a new pty should start cooked";
  auto l = open_ok(pty.path);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->name(), pty.path);

  // \r \n 0x03 0x11 0x13 0x7F 0xFF and the rest, each way, unchanged.
  std::string all = every_byte();
  ASSERT_EQ(write(pty.master, all.data(), all.size()), static_cast<ssize_t>(all.size()));
  EXPECT_EQ(from_line(*l, all.size()), all);
  EXPECT_FALSE(master_has_input(pty.master)) << "the line echoed what it received";

  ASSERT_TRUE(to_line(*l, all));
  EXPECT_EQ(from_master(pty.master, all.size()), all);
}

TEST(HostSerial, InputWaitingBeforeTheOpenIsKept) {
  Pty pty;
  ASSERT_EQ(write(pty.master, "early", 5), 5);
  auto l = open_ok(pty.path);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(from_line(*l, 5), "early");
}

TEST(HostSerial, ArbitrarySpeedsReadBack) {
  Pty pty;
  auto l = open_ok(pty.path);
  ASSERT_NE(l, nullptr);
  // 16457 is what divisor 7 gives: no B constant has it.
  for (int32_t baud : {19200, 16457, 115200, 300}) {
    SCOPED_TRACE(baud);
    EXPECT_TRUE(l->set_speed(baud));
    EXPECT_EQ(l->speed(), baud);
    int32_t seen = 0;
    ASSERT_TRUE(termios2_get_speed(pty.keeper, &seen));
    EXPECT_EQ(seen, baud);
  }
  for (int32_t bad : {0, -9600}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(l->set_speed(bad));
    EXPECT_EQ(l->speed(), 300);
  }
}

// A driver that rounds keeps the speed within 2 % of what was asked; a
// pty never rounds, so the rule is shown on its own.
TEST(HostSerial, ADriversRoundedSpeedIsTakenWithinTwoPercent) {
  const struct {
    int32_t got, wanted;
    bool taken;
  } cases[] = {
      {115200, 115200, true},  {117504, 115200, true},  {117505, 115200, false}, {112896, 115200, true},
      {112895, 115200, false}, {19584, 19200, true},    {19585, 19200, false},   {230769, 230400, true},
      {38400, 115200, false},  {0, 19200, false},       {9600, 19200, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(speed_taken(c.got, c.wanted), c.taken) << c.got << " for " << c.wanted;
}

TEST(HostSerial, SpeedIsWhatThePortHad) {
  Pty pty;
  ASSERT_TRUE(termios2_set_speed(pty.keeper, 16457));
  auto l = open_ok(pty.path);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->speed(), 16457);
}

TEST(HostSerial, FormatIsKeptAndReported) {
  // A pty holds CS8 without parity whatever it is asked (the kernel's
  // pty_set_termios); the stop bits and stray parity bits it does keep.
  // Decoding every format is tty_format's test.
  constexpr tcflag_t kFormatBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  const struct {
    tcflag_t cflag;
    int stop_bits;
  } cases[] = {{CS8, 1}, {CS8 | CSTOPB, 2}, {CS8 | CSTOPB | PARODD | CMSPAR, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cflag);
    Pty pty;
    termios t{};
    ASSERT_EQ(tcgetattr(pty.keeper, &t), 0);
    t.c_cflag = (t.c_cflag & ~kFormatBits) | c.cflag;
    ASSERT_EQ(tcsetattr(pty.keeper, TCSANOW, &t), 0);
    ASSERT_EQ(tcgetattr(pty.keeper, &t), 0);
    ASSERT_EQ(t.c_cflag & kFormatBits, c.cflag) << "this pty does not hold the format";

    auto l = open_ok(pty.path);
    ASSERT_NE(l, nullptr);
    LineFormat f = l->format();
    EXPECT_EQ(f.data_bits, 8);
    EXPECT_EQ(f.parity, 'N');
    EXPECT_EQ(f.stop_bits, c.stop_bits);
    ASSERT_EQ(tcgetattr(pty.keeper, &t), 0);
    EXPECT_EQ(t.c_cflag & kFormatBits, c.cflag) << "raw mode changed the format";
  }
}

// What a second open of `path` in a forked child says.
std::string open_in_child(const std::string& path) {
  return test::in_child([&path] {
    OpenError err;
    auto l = open_host_serial(path, &err);
    return l ? std::string("opened") : err.why;
  });
}

TEST(HostSerial, SecondOpenIsRefusedEvenForRoot) {
  Pty pty;
  auto first = open_ok(pty.path);
  ASSERT_NE(first, nullptr);
  int excl = 0;
  ASSERT_EQ(ioctl(pty.keeper, TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 1);

  // The lock belongs to the open, not the process: this process is refused too.
  OpenError err;
  EXPECT_EQ(open_host_serial(pty.path, &err), nullptr);
  EXPECT_EQ(err.why, pty.path + ": in use by another program");
  EXPECT_EQ(open_in_child(pty.path), pty.path + ": in use by another program");

  first.reset();
  EXPECT_EQ(open_in_child(pty.path), "opened");
  EXPECT_NE(open_ok(pty.path), nullptr);
}

TEST(HostSerial, OpenFailuresNameTheCause) {
  char regular[] = "/tmp/vantrel-line-XXXXXX";
  int fd = mkstemp(regular);
  ASSERT_GE(fd, 0);
  close(fd);
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {"/nonexistent/ttyUSB9", std::strerror(ENOENT)},
      {"/dev/null", "not a serial device"},
      {regular, "not a serial device"},
      {"/tmp", std::strerror(EISDIR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    OpenError err;
    EXPECT_EQ(open_host_serial(c.path, &err), nullptr);
    EXPECT_EQ(err.why, c.path + ": " + c.reason);
    EXPECT_EQ(err.nothing_there, c.reason == std::strerror(ENOENT));
    EXPECT_EQ(err.cure, "");
  }
  unlink(regular);
}

// A device that is there but may not be opened says so, and who may: here
// only its owner (root, or the user the test runs as, with no rights left),
// as ls -l shows it, and a udev rule that gives it to a group. (Which
// group is named to join is the cure's own test.)
TEST(HostSerial, ADeviceThatMayNotBeOpenedSaysWhoMay) {
  Pty pty;
  ASSERT_EQ(fchmod(pty.keeper, geteuid() == 0 ? 0600 : 0000), 0);
  struct stat st{};
  ASSERT_EQ(stat(pty.path.c_str(), &st), 0);
  const std::string owner = getpwuid(st.st_uid)->pw_name;
  const std::string group = getgrgid(st.st_gid)->gr_name;
  const std::string kernel = pty.path.substr(pty.path.rfind('/') + 1);

  std::string said = test::in_child([&]() -> std::string {
    // Root may open anything: be someone who may not.
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
        return "cannot become nobody";
    }
    OpenError err;
    if (open_host_serial(pty.path, &err)) return "opened";
    return err.why + "|" + err.cure + "|" + (err.nothing_there ? "absent" : "there");
  });
  const std::string mode = geteuid() == 0 ? "crw-------" : "c---------";
  const std::string first = pty.path + ": " + std::strerror(EACCES) + "|" + pty.path + " is " + mode + " " + owner +
                            " " + group + ": only root may open it\n";
  EXPECT_EQ(said.substr(0, first.size()), first);
  EXPECT_NE(said.find("a udev rule can give it to the group "), std::string::npos) << said;
  EXPECT_NE(said.find("KERNEL==\"" + kernel + "\""), std::string::npos) << said;
  EXPECT_EQ(said.find("the group " + group + ": add yourself"), std::string::npos) << said;
  EXPECT_EQ(said.substr(said.size() - 6), "|there");
}

// A device node with no UART behind it (TCGETS answers EIO and
// TIOCGSERIAL's type is unknown, as most PCs' ttyS1 to ttyS3) is refused
// at once, before it is touched; the port would only have been searched
// 55 times for a target. The type alone refuses nothing: a USB adapter's
// is unknown too. (What sysfs shows is no_uart_test's.)
TEST(HostSerial, ADeviceWithNoUartBehindItIsRefusedAtOnce) {
  const struct {
    const char* what;
    int termios_errno;
    int type;
    bool refused;
  } cases[] = {
      {"no UART", EIO, PORT_UNKNOWN, true},
      {"a USB adapter", 0, PORT_UNKNOWN, false},
      {"a 16550", 0, PORT_16550A, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    termios before{};
    ASSERT_EQ(tcgetattr(pty.keeper, &before), 0);
    test::FakePort port;
    port.type = c.type;
    port.termios_errno = c.termios_errno;
    test::FakeSerialDriver driver(port);
    OpenError err;
    auto l = open_host_serial(pty.path, &err);
    if (c.refused) {
      EXPECT_EQ(l, nullptr);
      EXPECT_EQ(err.why, pty.path + ": no serial port behind it (the kernel found no UART there)");
      EXPECT_TRUE(err.nothing_there) << "the port may be named wrongly";
      termios after{};
      ASSERT_EQ(tcgetattr(pty.keeper, &after), 0);
      EXPECT_EQ(after.c_lflag, before.c_lflag) << "left as it was";
      EXPECT_EQ(driver.port().sets, 0);
    } else {
      EXPECT_NE(l, nullptr) << err.why;
    }
  }
}

TEST(OpenLine, PathsOpenAndOtherKindsAreRefused) {
  Pty pty;
  OpenError err;
  auto l = pc::open_line(pty.path, &err);
  ASSERT_NE(l, nullptr) << err.why;
  EXPECT_EQ(l->name(), pty.path);
  EXPECT_GE(l->wait_for(true).fd, 0);

  for (const char* where : {"ftp://example.com/tty", "telnet://127.0.0.1:23"}) {
    SCOPED_TRACE(where);
    err = {};
    EXPECT_EQ(pc::open_line(where, &err), nullptr);
    EXPECT_EQ(err.why, std::string(where) + ": no such kind of line (a device path, socket://, rfc2217:// or sim://)");
  }
  err = {};
  EXPECT_EQ(pc::open_line("", &err), nullptr);
  EXPECT_NE(err.why.find("empty"), std::string::npos) << err.why;
}

TEST(HostSerial, DtrOnAPtyIsIgnoredQuietly) {
  Pty pty;
  test::StderrCapture capture;
  auto l = open_ok(pty.path);
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->dtr());
  EXPECT_TRUE(l->rts());
  l->set_dtr(false);
  EXPECT_TRUE(l->dtr());
  l->set_dtr(true);
  EXPECT_TRUE(l->dtr());
  EXPECT_FALSE(l->gone());
  EXPECT_EQ(capture.text(), "");
}

TEST(HostSerial, AnIdleLineIsNotAHangUp) {
  Pty pty;
  test::StderrCapture capture;
  auto l = open_ok(pty.path);
  ASSERT_NE(l, nullptr);
  uint8_t buf[16];
  // With VMIN=0 an empty queue reads 0, as a hung-up device does.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(l->receive(0, buf, sizeof buf), 0u);
  EXPECT_FALSE(l->gone());
  EXPECT_GE(l->wait_for(true).fd, 0);
  ASSERT_EQ(write(pty.master, "x", 1), 1);
  EXPECT_EQ(from_line(*l, 1), "x");
  EXPECT_EQ(capture.text(), "");
}

TEST(HostSerial, FullOutputMakesSendWaitWithoutBlocking) {
  Pty pty;
  auto l = open_ok(pty.path);
  ASSERT_NE(l, nullptr);
  // Nobody reads the master: the kernel's buffer fills, then the line's
  // own, and send says so without ever blocking.
  size_t taken = 0;
  while (taken < (1u << 22)) {
    if (!l->send(0, 'a')) {
      l->flush_out(0);
      if (!l->send(0, 'a')) break;
    }
    ++taken;
  }
  ASSERT_LT(taken, 1u << 22) << "send never said the line was full";
  EXPECT_TRUE(l->wait_for(true).events & POLLOUT) << "a full line waits to write";
  EXPECT_FALSE(l->gone());
  std::string drained;
  char buf[4096];
  for (ssize_t n; drained.size() < taken && wait_for(pty.master, POLLIN) &&
                  (n = read(pty.master, buf, sizeof buf)) > 0;) {
    drained.append(buf, static_cast<size_t>(n));
    if (wait_line(*l, false)) l->flush_out(0);
  }
  EXPECT_EQ(drained, std::string(taken, 'a')) << "every byte taken came out, in order";
  EXPECT_TRUE(l->send(0, 'b'));
  l->flush_out(0);
  EXPECT_EQ(from_master(pty.master, 1), "b");
}

// The far side closing is found by whichever comes first.
enum class FoundBy { receive, send };

void PrintTo(FoundBy by, std::ostream* os) { *os << (by == FoundBy::receive ? "receive" : "send"); }

class HostSerialHangUp : public ::testing::TestWithParam<FoundBy> {};

TEST_P(HostSerialHangUp, LineTurnsSilentAndSaysSoOnce) {
  Pty pty;
  test::StderrCapture capture;
  auto l = open_ok(pty.path);
  ASSERT_NE(l, nullptr);
  pty.close_master();
  uint8_t buf[16];
  if (GetParam() == FoundBy::receive) {
    ASSERT_TRUE(wait_line(*l)) << "a hang-up should wake a poll for input";
    EXPECT_EQ(l->receive(0, buf, sizeof buf), 0u);
  } else {
    EXPECT_TRUE(l->send(0, 'x'));
    l->flush_out(0);
  }
  EXPECT_TRUE(l->gone());
  EXPECT_EQ(l->wait_for(false).fd, -1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(l->receive(0, buf, sizeof buf), 0u);
    EXPECT_TRUE(l->send(0, 'y'));
    l->flush_out(0);
  }
  EXPECT_EQ(l->wait_for(true).fd, -1) << "nothing to wait on once gone";
  EXPECT_TRUE(l->dtr());
  l.reset();  // letting a dead device go must be quiet and safe
  std::string said = capture.text();
  EXPECT_EQ(said.find("vantrel: " + pty.path + ": the line has gone"), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

INSTANTIATE_TEST_SUITE_P(HostSerial, HostSerialHangUp, ::testing::Values(FoundBy::receive, FoundBy::send),
                         [](const auto& info) {
                           return info.param == FoundBy::receive ? "Receive" : "Send";
                         });

// The settings a terminal had before, compared in full.
void expect_same(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc), 0);
}

TEST(HostSerial, SettingsAndSpeedComeBackWhenTheLineIsLetGo) {
  // A speed with a B constant, and one without (kept through termios2).
  for (int32_t first : {38400, 16457}) {
    SCOPED_TRACE(first);
    Pty pty;
    ASSERT_TRUE(termios2_set_speed(pty.keeper, first));
    termios before{};
    ASSERT_EQ(tcgetattr(pty.keeper, &before), 0);

    auto l = open_ok(pty.path);
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(l->set_speed(19200));
    termios during{};
    ASSERT_EQ(tcgetattr(pty.keeper, &during), 0);
    EXPECT_FALSE(during.c_lflag & ECHO) << "not raw while open";
    l.reset();

    termios after{};
    ASSERT_EQ(tcgetattr(pty.keeper, &after), 0);
    expect_same(before, after);
    int32_t speed = 0;
    ASSERT_TRUE(termios2_get_speed(pty.keeper, &speed));
    EXPECT_EQ(speed, first);
    int excl = 1;
    ASSERT_EQ(ioctl(pty.keeper, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 0) << "the slave stayed exclusive";
  }
}

}  // namespace
}  // namespace line
