// The whole program on a host serial port whose driver takes low latency
// (a stand-in for an FTDI adapter's driver on a pty): the port has it while
// the tool runs, and its flags are back as they were on every way out.
#include <fcntl.h>
#include <linux/serial.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc.h"
#include "tests/harness/scripted_keyboard.h"
#include "tests/harness/sim.h"
#include "tests/support/child.h"
#include "tests/support/fake_serial_driver.h"
#include "tests/support/run_main.h"

namespace {

struct WayOut {
  const char* what;
  std::vector<std::string> args;
  std::vector<pc::KeyEvent> keys;
  bool alarm;        // a fatal signal (SIGALRM) ends it
  int status;        // the exit status, or the signal that ended it
};

// Runs the program in a child on the real clock with COM1 wired to
// `path`; returns its wait status.
int run_child(const WayOut& w, const std::string& path) {
  std::fflush(nullptr);
  pid_t pid = test::fork_child();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("VANTREL_COM1", path.c_str(), 1);
    signal(SIGINT, SIG_DFL);
    pc::sim::use_real_clock();
    // The script's times count from now.
    std::vector<pc::KeyEvent> keys = w.keys;
    for (auto& k : keys) k.at_us += pc::sim::now_us();
    pc::sim::set_keyboard(pc::make_scripted_keyboard(keys));
    if (w.alarm) {
      itimerval t{};
      t.it_value.tv_usec = 200000;
      setitimer(ITIMER_REAL, &t, nullptr);
    }
    test::main_then_exit(w.args);
  }
  return test::wait_child(pid);
}

TEST(LowLatencyRun, FlagsComeBackOnEveryWayOut) {
  const WayOut ways[] = {
      {"the normal end", {"-y", "-test-console"}, {test::key_at(0, test::kAltX), test::key_at(0, "q")}, false, 0},
      {"an error (the usage, status 1)", {"-y", "-?"}, {test::key_at(0, test::kAltX)}, false, 1},
      {"a break", {"-y"}, {test::break_at(100)}, false, 1},
      {"a fatal signal", {"-y"}, {}, true, SIGALRM},
  };
  const int kFlags = ASYNC_SPD_HI;
  for (const WayOut& w : ways) {
    SCOPED_TRACE(w.what);
    int master = -1, slave = -1;
    char path[128];
    ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
    test::FakePort port;
    port.flags = kFlags;
    port.latency_ms = 16;
    test::FakeSerialDriver driver(port);
    int ws = run_child(w, path);
    if (w.alarm) {
      ASSERT_TRUE(WIFSIGNALED(ws)) << ws;
      EXPECT_EQ(WTERMSIG(ws), w.status);
    } else {
      ASSERT_TRUE(WIFEXITED(ws)) << ws;
      EXPECT_EQ(WEXITSTATUS(ws), w.status);
    }
    EXPECT_EQ(driver.port().low_latency_seen, 1) << "the port had low latency while the tool ran";
    EXPECT_EQ(driver.port().flags, kFlags);
    close(master);
    close(slave);
  }
}

}  // namespace
