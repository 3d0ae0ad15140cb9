#include "board/pending_output.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

namespace board {

bool write_pending(int fd, std::string* pending, std::string* why) {
  while (!pending->empty()) {
    ssize_t n = write(fd, pending->data(), pending->size());
    if (n > 0) {
      pending->erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno == EAGAIN) return true;
      *why = std::string("write: ") + std::strerror(n < 0 ? errno : EIO);
      return false;
    }
  }
  return true;
}

}  // namespace board
