// Writing to a descriptor that does not block: as much as it takes now,
// the rest left for when poll reports POLLOUT.
#pragma once

#include <errno.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace line {

struct Written {
  size_t bytes = 0;  // how many went
  int error = 0;     // 0: what is left waits for POLLOUT; else why the descriptor failed
};

// Calls `write_once(p, n)`, which answers as write(2) does, until all `n`
// bytes from `p` have gone, again after a partial write and after EINTR.
// It stops when the descriptor is full: EAGAIN, or a call that takes
// nothing, which a driver may answer when it has no room and which is
// waited out like EAGAIN; and at any other error, which it returns.
template <class WriteOnce>
Written write_until_full(const uint8_t* p, size_t n, WriteOnce&& write_once) {
  Written w;
  while (w.bytes < n) {
    ssize_t r = write_once(p + w.bytes, n - w.bytes);
    if (r > 0) {
      w.bytes += static_cast<size_t>(r);
      continue;
    }
    if (r == 0) break;
    const int e = errno;
    if (e == EINTR) continue;
    if (e != EAGAIN && e != EWOULDBLOCK) w.error = e;
    break;
  }
  return w;
}

// To a file, pipe or terminal, with write(2).
Written write_now(int fd, const uint8_t* p, size_t n);
// To a socket, with send(2), never raising SIGPIPE.
Written send_now(int fd, const uint8_t* p, size_t n);

}  // namespace line
