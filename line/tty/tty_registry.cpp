#include "line/tty/tty_registry.h"

#include <errno.h>
#include <sys/ioctl.h>

#include "line/tty/termios2.h"

namespace line {
namespace {

struct Saved {
  int fd = -1;
  bool exclusive = false;
  TtySnapshot settings{};
};

// A fixed table: restoring runs inside signal handlers, which must not
// allocate or take locks.
constexpr int kSlots = 8;
Saved saved[kSlots];

void put_back(const Saved& s) {
  tty_put_snapshot(s.fd, s.settings);
  // A pty slave that is also held elsewhere would stay exclusive after us.
  if (s.exclusive) ioctl(s.fd, TIOCNXCL);
}

}  // namespace

bool tty_remember(int fd, bool exclusive) {
  for (auto& s : saved)
    if (s.fd == fd) return true;
  for (auto& s : saved) {
    if (s.fd != -1) continue;
    if (!tty_snapshot(fd, &s.settings)) return false;
    s.exclusive = exclusive;
    s.fd = fd;
    return true;
  }
  return false;
}

void tty_restore(int fd) {
  for (auto& s : saved) {
    if (s.fd != fd) continue;
    put_back(s);
    s.fd = -1;
  }
}

void tty_put_back(int fd) {
  for (auto& s : saved)
    if (s.fd == fd) tty_put_snapshot(s.fd, s.settings);
}

void tty_restore_all() {
  int saved_errno = errno;
  for (auto& s : saved)
    if (s.fd != -1) put_back(s);
  errno = saved_errno;
}

}  // namespace line
