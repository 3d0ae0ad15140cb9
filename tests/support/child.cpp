#include "tests/support/child.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace test {
namespace {

// Whether `pid` ended before `deadline`, its status in *status.
bool ended_by(pid_t pid, const Deadline& deadline, int* status) {
  // By the system call: glibc 2.36's <sys/pidfd.h> does not declare it for C++.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (deadline.passed()) {
      if (pidfd >= 0) close(pidfd);
      return false;
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, deadline.left_ms());
    } else {
      // No pidfd (an old kernel): look again in a while.
      timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  if (pidfd >= 0) close(pidfd);
  return true;
}

}  // namespace

pid_t fork_child() {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // The test process may have ended before the child got here.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(126);
  }
  return pid;
}

int wait_child(pid_t pid, int deadline_ms, bool* in_time) {
  int status = -1;
  const bool ended = ended_by(pid, Deadline(deadline_ms), &status);
  if (in_time) *in_time = ended;
  if (!ended) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return status;
}

}  // namespace test
