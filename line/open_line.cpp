#include <memory>
#include <string>

#include "line/host_serial.h"
#include "line/line.h"
#include "line/net_line_options.h"
#include "line/rfc2217_line.h"
#include "line/socket_line.h"

namespace line {

std::unique_ptr<Line> open_line(const std::string& where, OpenError* err) {
  // `err` may be null; the caller then learns only that it failed.
  auto fail = [&](const std::string& why) {
    if (err) err->why = why;
    return nullptr;
  };
  if (where.empty()) return fail("no line named (an empty device path)");
  if (where.rfind("socket://", 0) == 0) return open_socket_line(where, NetLineOptions{}, err);
  if (where.rfind("rfc2217://", 0) == 0) return open_rfc2217_line(where, NetLineOptions{}, err);
  // sim:// gets its opener here.
  if (where.find("://") != std::string::npos)
    return fail(where + ": this kind of line is not supported yet");
  return open_host_serial(where, err);
}

}  // namespace line
