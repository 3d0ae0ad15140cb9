#include "platform/lines/com_lines.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "line/notice.h"
#include "platform/lines/open_line.h"

namespace pc {
namespace {

// A line still opening is looked at again at least this often.
constexpr uint64_t kOpeningStepUs = 100000;

}  // namespace

void ComLines::attach(int unit, std::unique_ptr<line::Line> line) {
  wired_[unit] = true;
  hardware_.attach_line(unit, std::move(line));
}

void ComLines::detach(int unit) {
  wired_[unit] = true;
  hardware_.detach_line(unit);
}

void ComLines::wire(int unit) {
  wired_[unit] = true;
  std::string var = "VANTREL_COM" + std::to_string(unit);
  const char* named = std::getenv(var.c_str());
  std::string where = named ? named : "/dev/ttyS" + std::to_string(unit - 1);
  line::OpenError err;
  std::unique_ptr<line::Line> l = open_line(where, &err);
  if (l && l->opening() && !finish_opening(*l)) {
    err.why = l->open_failure();
    l.reset();
  }
  if (!l) {
    // The port reads as absent (0xFF); say here why, in the host's words.
    line::notice("com%d: %s", unit, err.why.c_str());
    if (!err.cure.empty()) {
      for (size_t at = 0, end; at < err.cure.size(); at = end + 1) {
        end = std::min(err.cure.find('\n', at), err.cure.size());
        line::notice("%s", err.cure.substr(at, end - at).c_str());
      }
    } else if ((err.nothing_there || err.not_ours) && !named) {
      line::notice("set %s to the serial device that com%d is", var.c_str(), unit);
    }
    return;
  }
  if (l->wants_virtual_clock() && !host_.clock().is_virtual()) host_.use_virtual_clock();
  hardware_.attach_line(unit, std::move(l));
}

// A connect goes on inside the machine's waits, so that Ctrl-C still ends
// a run whose server does not answer.
bool ComLines::finish_opening(line::Line& l) {
  while (l.opening()) {
    uint64_t now = host_.clock().now_us();
    host_.service(now);
    host_.sleep_once(now, now + kOpeningStepUs, &l);
  }
  return l.open_failure().empty();
}

}  // namespace pc
