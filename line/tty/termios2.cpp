#include "line/tty/termios2.h"

// Not <termios.h>: this header defines its own struct termios.
#include <asm/termbits.h>
#include <errno.h>
#include <sys/ioctl.h>

namespace line {
namespace {

bool get(int fd, termios2* t) {
  int r;
  while ((r = ioctl(fd, TCGETS2, t)) != 0 && errno == EINTR) {
  }
  return r == 0;
}

}  // namespace

bool termios2_get_speed(int fd, int32_t* baud) {
  termios2 t{};
  if (!get(fd, &t)) return false;
  *baud = static_cast<int32_t>(t.c_ospeed);
  return true;
}

bool termios2_set_speed(int fd, int32_t baud) {
  if (baud <= 0) return false;
  termios2 t{};
  if (!get(fd, &t)) return false;
  // The input speed bits too: left at B0 they would mean "same as output",
  // but a port that had a separate input rate would keep it.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(baud);
  t.c_ospeed = static_cast<speed_t>(baud);
  int r;
  while ((r = ioctl(fd, TCSETS2, &t)) != 0 && errno == EINTR) {
  }
  return r == 0;
}

static_assert(sizeof(termios2) <= sizeof(TtySnapshot::bytes), "a termios2 fits a snapshot");

bool tty_snapshot(int fd, TtySnapshot* s) {
  termios2 t{};
  if (!get(fd, &t)) return false;
  __builtin_memcpy(s->bytes, &t, sizeof t);
  return true;
}

bool tty_put_snapshot(int fd, const TtySnapshot& s) {
  termios2 t;
  __builtin_memcpy(&t, s.bytes, sizeof t);
  int r;
  // TCSETS2 is TCSANOW: a drain could wait forever on a line that is
  // flow-controlled or gone.
  while ((r = ioctl(fd, TCSETS2, &t)) != 0 && errno == EINTR) {
  }
  return r == 0;
}

}  // namespace line
