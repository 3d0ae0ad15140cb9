#include "line/termios2.h"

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

}  // namespace line
