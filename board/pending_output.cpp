/*
 * Sends the front of a byte queue and keeps the tail.
 */
#include "board/pending_output.h"

#include <cstring>

#include "line/write_now.h"

namespace board {

bool write_pending(int fd, std::string* pending, std::string* why) {
  line::Written w = line::write_now(fd, reinterpret_cast<const uint8_t*>(pending->data()), pending->size());
  // Erased before the error is looked at, so bytes that went out are not sent twice.
  pending->erase(0, w.bytes);
  if (w.error == 0) return true;
  *why = std::string("write: ") + std::strerror(w.error);
  return false;
}

}  // namespace board
