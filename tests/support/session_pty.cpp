/*
 * Forks a child that takes the slave of a new pseudo-terminal as its session's controlling
 * terminal and then sleeps. One pipe brings back a single byte telling whether that worked; the
 * other keeps the child alive until end closes its write end.
 */
#include "tests/support/session_pty.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/in_child.h"

namespace test {

bool SessionPty::start() {
  int slave = -1;
  char name[128];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    why = std::string("openpty: ") + std::strerror(errno);
    return false;
  }
  path = name;
  int ready[2], hold[2];
  if (!make_high_pipe(ready) || !make_high_pipe(hold)) {
    why = std::string("pipe: ") + std::strerror(errno);
    close(slave);
    return false;
  }
  pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // With its own copy of the write end open, the child would never see the pipe end.
    close(hold[1]);
    prctl(PR_SET_NAME, kSessionCommand);
    char ok = setsid() >= 0 && ioctl(slave, TIOCSCTTY, 0) == 0 ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    char c;
    // Nothing is ever written here: the read returns when the parent closes its end or dies.
    while (read(hold[0], &c, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(slave);
  close(ready[1]);
  close(hold[0]);
  hold_ = hold[1];
  char ok = 0;
  ssize_t n;
  while ((n = read(ready[0], &ok, 1)) < 0 && errno == EINTR) {
  }
  close(ready[0]);
  if (pid < 0 || n != 1 || ok != 'y') {
    why = "the child could not make " + path + " its session's terminal";
    return false;
  }
  return true;
}

void SessionPty::end() {
  // Closed before the wait, which would otherwise never finish.
  if (hold_ >= 0) close(hold_);
  hold_ = -1;
  if (pid > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid = -1;
}

SessionPty::~SessionPty() {
  end();
  if (master >= 0) close(master);
}

}  // namespace test
