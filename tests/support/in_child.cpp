#include "tests/support/in_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

int high_fd(int fd) {
  if (fd < 0 || fd > 2) return fd;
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
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    std::string r = body();
    [[maybe_unused]] ssize_t n = write(p[1], r.data(), r.size());
    _exit(0);
  }
  close(p[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += " (the child died)";
  return out;
}

}  // namespace test
