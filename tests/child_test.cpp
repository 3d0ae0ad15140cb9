// The tests' children: a wait that ends at its deadline, and a child that
// does not outlive the process that started it.
#include "tests/support/child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/in_child.h"

namespace test {
namespace {

TEST(Child, AWaitGivesTheStatusOfOneThatEnds) {
  const pid_t pid = fork_child();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(7);
  bool in_time = false;
  const int status = wait_child(pid, kRunDeadlineMs, &in_time);
  EXPECT_TRUE(in_time);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(Child, OneThatHangsIsKilledAtTheDeadline) {
  const pid_t pid = fork_child();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (;;) pause();
  }
  bool in_time = true;
  const int status = wait_child(pid, 50, &in_time);
  EXPECT_FALSE(in_time);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(kill(pid, 0), -1) << "reaped";
}

// Whether `pid` has ended (gone, or a zombie nobody has reaped yet).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_text, name, state;
  if (!(stat >> pid_text >> name >> state)) return true;
  return state == "Z" || state == "X";
}

// A child of a child: when the middle one ends, as a test process that is
// killed does, the grandchild goes with it.
TEST(Child, DiesWithTheProcessThatStartedIt) {
  const std::string said = in_child([]() -> std::string {
    int p[2];
    if (!make_high_pipe(p)) return "pipe failed";
    const pid_t middle = fork_child();
    if (middle == 0) {
      const pid_t grandchild = fork_child();
      if (grandchild == 0) {
        for (;;) pause();
      }
      [[maybe_unused]] ssize_t n = write(p[1], &grandchild, sizeof grandchild);
      _exit(0);  // without waiting for it
    }
    close(p[1]);
    pid_t grandchild = -1;
    if (read(p[0], &grandchild, sizeof grandchild) != sizeof grandchild) return "no grandchild";
    wait_child(middle);
    for (Deadline deadline(kPatienceMs); !deadline.passed();) {
      if (ended(grandchild)) return "gone";
      timespec pause{0, 5'000'000};
      nanosleep(&pause, nullptr);
    }
    kill(grandchild, SIGKILL);
    return "outlived the process that started it";
  });
  EXPECT_EQ(said, "gone");
}

}  // namespace
}  // namespace test
