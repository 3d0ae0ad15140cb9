/*
 * Runs the shared write loop over write(2) or send(2).
 */
#include "line/write_now.h"

#include <sys/socket.h>
#include <unistd.h>

namespace line {

Written write_now(int fd, const uint8_t* p, size_t n) {
  return write_until_full(p, n, [fd](const uint8_t* at, size_t left) { return ::write(fd, at, left); });
}

Written send_now(int fd, const uint8_t* p, size_t n) {
  return write_until_full(p, n, [fd](const uint8_t* at, size_t left) {
    // MSG_DONTWAIT keeps this call from blocking even on a blocking socket.
    return ::send(fd, at, left, MSG_DONTWAIT | MSG_NOSIGNAL);
  });
}

}  // namespace line
