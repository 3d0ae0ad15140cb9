/*
 * By default a full UART polls nothing, so unread input cannot end the wait.
 */
#include "line/line.h"

namespace line {

Line::Wait Line::wait_for(bool rx_room) const {
  int fd = wait_fd();
  if (fd < 0 || !rx_room) return {};
  return {fd, POLLIN};
}

}  // namespace line
