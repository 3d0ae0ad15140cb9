// pty-peer's --settings-file: what SIGUSR1 writes must be what stty -g
// shows for the same pseudo-terminal, so that an ordinary user can read the
// settings of a slave that the tool holds exclusively.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "line/tty/termios2.h"
#include "tests/support/patience.h"
#include "tests/support/program.h"
#include "tests/support/run_main.h"
#include "tests/support/temp_dir.h"

namespace {

std::string stty_g(const std::string& path) {
  std::string out;
  FILE* p = popen(("stty -g -F " + path + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// Waits a while (kPatienceMs) for `path` to hold something new.
std::string await_file(const std::string& path, const std::string& old) {
  for (test::Deadline deadline(test::kPatienceMs); !deadline.passed();) {
    bool exists = false;
    std::string text = test::read_file(path, &exists);
    if (exists && text != old) return text;
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  return old;
}

TEST(PtyPeer, SettingsFileHoldsWhatSttyShows) {
  const test::TempDir dir("peer");
  const std::string file = dir / "settings";
  test::Program peer;
  std::string slave, why;
  ASSERT_TRUE(test::start_program(test::built_program("pty-peer"), {"--settings-file", file}, &peer, &slave, &why))
      << why;

  int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Settings a tool might leave: raw, a speed only termios2 can give, a
  // control character of its own.
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  cfmakeraw(&t);
  t.c_cc[VMIN] = 3;
  t.c_cc[VTIME] = 7;
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
  ASSERT_TRUE(line::termios2_set_speed(fd, 16457));

  kill(peer.pid, SIGUSR1);
  const std::string first = await_file(file, "");
  EXPECT_EQ(first, stty_g(slave));
  EXPECT_NE(first.find(":3:"), std::string::npos) << first;

  // Each signal writes the settings as they are then.
  t.c_lflag |= ECHO;
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
  kill(peer.pid, SIGUSR1);
  const std::string second = await_file(file, first);
  EXPECT_NE(second, first);
  EXPECT_EQ(second, stty_g(slave));
  bool tmp_left = true;
  test::read_file(file + ".tmp", &tmp_left);
  EXPECT_FALSE(tmp_left) << "written beside, then renamed";

  close(fd);
  EXPECT_EQ(test::stop_program(&peer, SIGTERM), 0);
}

}  // namespace
