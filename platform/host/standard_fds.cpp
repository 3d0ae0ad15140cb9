#include "platform/host/standard_fds.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace pc {

void hold_standard_fds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (held > fd) close(held);  // cannot happen: the lowest number is taken
  }
}

}  // namespace pc
