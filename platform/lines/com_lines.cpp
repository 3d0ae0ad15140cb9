#include "platform/lines/com_lines.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "line/notice.h"
#include "platform/lines/open_line.h"

namespace pc {
namespace {

// A line still opening is looked at again at least this often.
constexpr uint64_t kOpeningStepUs = 100000;

// Why a line could not be opened, and the cure where one is known, a
// notice a point; `port` ("com1: ") stands before the reason when the
// user named the port rather than the line.
void say_why(const std::string& port, const line::OpenError& err) {
  line::notice("%s%s", port.c_str(), err.why.c_str());
  for (size_t at = 0, end; at < err.cure.size(); at = end + 1) {
    end = std::min(err.cure.find('\n', at), err.cure.size());
    line::notice("%s", err.cure.substr(at, end - at).c_str());
  }
}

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
  std::unique_ptr<line::Line> l = open(where, &err);
  if (!l) {
    // The port reads as absent (0xFF); say here why, in the host's words.
    say_why("com" + std::to_string(unit) + ": ", err);
    if (err.cure.empty() && (err.nothing_there || err.not_ours) && !named)
      line::notice("set %s to the serial device that com%d is, or name the device with -d", var.c_str(), unit);
    return;
  }
  where_[unit] = where;
  take(unit, std::move(l));
}

int ComLines::wire_named(const std::string& where) {
  for (int unit = 1; unit <= kComUnits; ++unit)
    if (!named_[unit].empty() && named_[unit] == where && hardware_.uart(unit).present()) return unit;
  // A path has a slash, and so has every address (socket://...).
  if (where.find('/') == std::string::npos) {
    std::string guess;
    if (!where.empty() && access(("/dev/" + where).c_str(), F_OK) == 0) guess = " (/dev/" + where + "?)";
    line::notice("%s: use com1 to com4, or a device path or line address%s",
                 where.empty() ? "no device named" : where.c_str(), guess.c_str());
    return 0;
  }
  int unit = 1;
  while (unit <= kComUnits && hardware_.uart(unit).present()) ++unit;
  if (unit > kComUnits) {
    line::notice("%s: no COM port is free for it", where.c_str());
    return 0;
  }
  line::OpenError err;
  std::unique_ptr<line::Line> l = open(where, &err);
  if (!l) {
    say_why("", err);
    return 0;
  }
  wired_[unit] = true;
  named_[unit] = where;
  where_[unit] = where;
  take(unit, std::move(l));
  return unit;
}

std::unique_ptr<line::Line> ComLines::open(const std::string& where, line::OpenError* err) {
  std::unique_ptr<line::Line> l = open_line(where, err);
  if (l && l->opening() && !finish_opening(*l)) {
    err->why = l->open_failure();
    l.reset();
  }
  return l;
}

void ComLines::take(int unit, std::unique_ptr<line::Line> l) {
  if (l->wants_virtual_clock() && !host_.clock().is_virtual()) host_.use_virtual_clock();
  hardware_.attach_line(unit, std::move(l));
}

bool ComLines::revive(int unit) {
  Uart8250& u = hardware_.uart(unit);
  if (!u.line()) return false;
  if (!u.line()->gone()) return true;
  if (where_[unit].empty()) return false;  // a test's line: nothing to open again
  std::unique_ptr<line::Line>& next = reviving_[unit];
  if (!next) {
    // Not there yet (the adapter still out, the server still down) is
    // the usual answer here, said once by the line's going.
    line::OpenError err;
    next = open_line(where_[unit], &err);
    if (!next) return false;
  }
  if (next->opening()) {
    uint64_t now = host_.clock().now_us();
    host_.sleep_once(now, now, next.get());
    if (next->opening()) return false;
  }
  if (!next->open_failure().empty()) {
    next.reset();
    return false;
  }
  u.reattach(std::move(next));
  line::notice("%s: the line is back", u.line()->name().c_str());
  return true;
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
