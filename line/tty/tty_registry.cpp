#include "line/tty/tty_registry.h"

#include <errno.h>
#include <sys/ioctl.h>

#include "line/tty/serial_driver.h"
#include "line/tty/termios2.h"

namespace line {
namespace {

struct Saved {
  int fd = -1;
  bool exclusive = false;
  TtySnapshot settings{};
  bool has_serial_flags = false;
  int serial_flags = 0;
};

// A fixed table: restoring runs inside signal handlers, which must not
// allocate or take locks.
constexpr int kSlots = 8;
Saved saved[kSlots];

// The flags a user may set only (low latency among them): the rest of the
// serial_struct is the driver's or the administrator's, and a request that
// changed any of it would be refused as a whole.
void put_serial_flags_back(int fd, int flags) {
  constexpr int kUserFlags = ASYNC_USR_MASK;
  const SerialDriver& driver = serial_driver();
  serial_struct now{};
  if (driver.get_serial(fd, &now) != 0 || (now.flags & kUserFlags) == (flags & kUserFlags)) return;
  now.flags = (now.flags & ~kUserFlags) | (flags & kUserFlags);
  driver.set_serial(fd, &now);
}

void put_back(const Saved& s) {
  if (s.has_serial_flags) put_serial_flags_back(s.fd, s.serial_flags);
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
    s.has_serial_flags = false;
    s.fd = fd;
    return true;
  }
  return false;
}

bool tty_remember_serial_flags(int fd, int flags) {
  for (auto& s : saved) {
    if (s.fd != fd) continue;
    if (!s.has_serial_flags) s.serial_flags = flags;  // the first are the port's own
    s.has_serial_flags = true;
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
