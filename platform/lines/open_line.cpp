/*
 * Chooses an opener from the form of the name, tested in turn; a name without a scheme falls
 * through to the host's serial devices.
 */
#include "platform/lines/open_line.h"

#include <memory>
#include <string>

#include "board/board_line.h"
#include "line/net/net_line_options.h"
#include "line/net/rfc2217_line.h"
#include "line/net/socket_line.h"
#include "line/tty/host_serial.h"

namespace pc {

std::unique_ptr<line::Line> open_line(const std::string& where, line::OpenError* err) {
  auto fail = [&](const std::string& why) {
    // Sets only the reason, leaving the other fields of *err as the caller had them; a null err is
    // allowed here.
    if (err) err->why = why;
    return nullptr;
  };
  if (where.empty()) return fail("no line named (an empty device path)");
  if (board::is_sim_url(where)) {
    std::string why;
    auto l = board::open_board_line(where, &why);
    if (!l) return fail(why);
    return l;
  }
  if (where.rfind("socket://", 0) == 0) return line::open_socket_line(where, line::NetLineOptions{}, err);
  if (where.rfind("rfc2217://", 0) == 0) return line::open_rfc2217_line(where, line::NetLineOptions{}, err);
  if (where.find("://") != std::string::npos)
    return fail(where + ": no such kind of line (a device path, socket://, rfc2217:// or sim://)");
  return line::open_host_serial(where, err);
}

}  // namespace pc
