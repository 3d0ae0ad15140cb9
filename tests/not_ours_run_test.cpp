// A line that belongs to someone else is never taken over: the whole
// program, given a terminal that is a running session's or the system
// console as COM1, refuses it at once, naming it and why, and nothing
// reaches the line.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "line/tty/tty_holders.h"
#include "tests/support/run_main.h"
#include "tests/support/session_pty.h"
#include "tests/support/temp_dir.h"

namespace {

using test::RunResult;
using test::RunSetup;

const std::string kRefusedRun = "Cannot open device: com1\n";

RunResult run_on(const std::string& path) {
  RunSetup s;
  s.env = {{"VANTREL_COM1", path}};
  s.args = {"rom.bin"};
  return test::run_main(s);
}

bool has_input(int master) {
  pollfd p{master, POLLIN, 0};
  return poll(&p, 1, 100) > 0;
}

TEST(NotOursRun, TheTerminalOfARunningSession) {
  test::SessionPty session;
  ASSERT_TRUE(session.start()) << session.why;
  termios before{};
  ASSERT_EQ(tcgetattr(session.master, &before), 0);
  RunResult r = run_on(session.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel: com1: " + session.path +
                       ": refused: it is the controlling terminal of a running session (process " +
                       std::to_string(session.pid) + ", " + test::kSessionCommand + ")\n" + kRefusedRun);
  EXPECT_EQ(r.out, "Comm. device name:  com1\n");
  EXPECT_FALSE(has_input(session.master)) << "no wake text";
  termios after{};
  ASSERT_EQ(tcgetattr(session.master, &after), 0);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "never set raw";
}

// The console as the host names it, from a stand-in /sys that says our
// own pseudo-terminal is where the console writes.
TEST(NotOursRun, TheSystemConsole) {
  int master = -1, slave = -1;
  char path[128];
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  struct stat st {};
  ASSERT_EQ(fstat(slave, &st), 0);
  const test::TempDir root("console");
  std::filesystem::create_directories(root / "sys/class/tty/console");
  std::filesystem::create_directories(root / "sys/class/tty/ttyS0");
  root.put("sys/class/tty/console/active", "ttyS0\n");
  root.put("sys/class/tty/ttyS0/dev", std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) + "\n");
  line::set_tty_holders(line::host_tty_holders(root.path()));
  RunResult r = run_on(path);
  line::set_tty_holders(nullptr);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel: com1: " + std::string(path) + ": refused: it is the system console (ttyS0)\n" + kRefusedRun);
  EXPECT_FALSE(has_input(master));

  // The same pseudo-terminal, nobody's, is taken: the run goes on to look
  // for a target on it.
  RunSetup s;
  s.env = {{"VANTREL_COM1", path}};
  s.args = {"-q", "rom.bin"};
  s.limit_us = 2'000'000;  // a look, not the whole countdown
  RunResult taken = test::run_main(s);
  EXPECT_EQ(taken.err.find("refused"), std::string::npos) << taken.err;
  EXPECT_TRUE(has_input(master)) << "the wake text went out";
  close(master);
  close(slave);
}

}  // namespace
