#include "board/served_pty.h"

#include "line/tty/termios2.h"

namespace board {

std::unique_ptr<ServedPty> ServedPty::create(std::string* err) {
  auto pty = PtyServer::create(err);
  if (!pty) return nullptr;
  return std::unique_ptr<ServedPty>(new ServedPty(std::move(pty)));
}

int32_t ServedPty::far_speed() {
  // TCGETS2 on the master answers with the slave's settings.
  int32_t baud = 0;
  if (line::termios2_get_speed(pty_->master(), &baud) && baud > 0) last_speed_ = baud;
  return last_speed_;
}

}  // namespace board
