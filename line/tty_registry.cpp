#include "line/tty_registry.h"

#include <errno.h>
#include <termios.h>

namespace line {
namespace {

struct Saved {
  int fd = -1;
  termios settings{};
};

// A fixed table: restoring runs inside signal handlers, which must not
// allocate or take locks.
constexpr int kSlots = 8;
Saved saved[kSlots];

void put_back(const Saved& s) {
  // TCSANOW: a drain could wait forever on a line that is flow-controlled or
  // gone; the tool has always waited for its replies before it ends.
  while (tcsetattr(s.fd, TCSANOW, &s.settings) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool tty_remember(int fd) {
  for (auto& s : saved)
    if (s.fd == fd) return true;
  for (auto& s : saved) {
    if (s.fd != -1) continue;
    if (tcgetattr(fd, &s.settings) != 0) return false;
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
    if (s.fd == fd) put_back(s);
}

void tty_restore_all() {
  int saved_errno = errno;
  for (auto& s : saved)
    if (s.fd != -1) put_back(s);
  errno = saved_errno;
}

}  // namespace line
