/*
 * Runs a function in a forked child and carries its string back over a pipe. The parent reads
 * until end of file or the deadline, then reaps the child with whatever time is left. How the
 * child ended is appended to the text.
 */
#include "tests/support/in_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>


#include "tests/support/child.h"

namespace test {

int high_fd(int fd) {
  if (fd < 0 || fd > 2) return fd;
  // Duplicates to the lowest free descriptor from 3 up; close-on-exec keeps it out of programs
  // started later.
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

bool make_high_pipe(int p[2]) {
  if (pipe(p) != 0) return false;
  p[0] = high_fd(p[0]);
  p[1] = high_fd(p[1]);
  return p[0] >= 0 && p[1] >= 0;
}

std::string in_child(const std::function<std::string()>& body) {
  int p[2];
  if (!make_high_pipe(p)) return "pipe failed";
  pid_t pid = fork_child();
  if (pid == 0) {
    close(p[0]);
    std::string r = body();
    [[maybe_unused]] ssize_t n = write(p[1], r.data(), r.size());
    _exit(0);
  }
  // While the parent held its own write end, read() would never report end of file.
  close(p[1]);
  std::string out;
  char buf[256];
  const Deadline deadline(kRunDeadlineMs);
  while (!deadline.passed()) {
    pollfd w{p[0], POLLIN, 0};
    if (poll(&w, 1, deadline.left_ms()) <= 0) continue;
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(p[0]);
  bool in_time = true;
  const int status = wait_child(pid, deadline.left_ms(), &in_time);
  if (!in_time) {
    out += " (the child hung)";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    out += " (the child died)";
  }
  return out;
}

}  // namespace test
