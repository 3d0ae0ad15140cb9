#include <memory>
#include <string>

#include "board/board_line.h"
#include "line/host_serial.h"
#include "line/line.h"

namespace line {

std::unique_ptr<Line> open_line(const std::string& where, OpenError* err) {
  auto fail = [&](const std::string& why) {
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
  // socket:// and rfc2217:// each get their opener here.
  if (where.find("://") != std::string::npos)
    return fail(where + ": this kind of line is not supported yet");
  return open_host_serial(where, err);
}

}  // namespace line
