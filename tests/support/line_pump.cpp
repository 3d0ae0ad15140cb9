/*
 * Drives a line in real time from a test. The other helpers loop over pump_once(), which sends
 * what is pending, sleeps in poll() until the descriptor or the line's next event is ready, and
 * reports the result. The loops are bounded by the monotonic clock, so a silent line ends the
 * wait.
 */
#include "tests/support/line_pump.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

#include "tests/support/patience.h"

namespace test {
namespace {

constexpr uint64_t kPatienceUs = uint64_t{kPatienceMs} * 1000;

}  // namespace

uint64_t monotonic_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void pump_once(line::Line& l, int ms) {
  uint64_t now = monotonic_us();
  l.flush_out(now);
  uint64_t next = l.next_event_us(now);
  // Rounds up to whole milliseconds: an event 1500 us away waits 2 ms, since rounding down would
  // wake early and spin. An event already due gives 0.
  if (next != line::kNever) ms = static_cast<int>(std::min<uint64_t>(ms, next > now ? (next - now + 999) / 1000 : 0));
  line::Line::Wait w = l.wait_for(true);
  pollfd p{w.fd, w.events, 0};
  // With nothing to watch, poll() gets no descriptors and serves as a plain sleep.
  bool polled = w.fd >= 0 && w.events != 0;
  poll(&p, polled ? 1 : 0, ms);
  l.on_ready(monotonic_us(), polled ? p.revents : 0);
}

bool finish_opening(line::Line& l) {
  uint64_t end = monotonic_us() + kPatienceUs;
  while (l.opening() && monotonic_us() < end) pump_once(l, 100);
  return !l.opening() && l.open_failure().empty();
}

void pump_for(line::Line& l, int ms) {
  uint64_t end = monotonic_us() + static_cast<uint64_t>(ms) * 1000u;
  for (uint64_t now = monotonic_us(); now < end; now = monotonic_us())
    pump_once(l, static_cast<int>((end - now + 999) / 1000));
}

std::string receive_from(line::Line& l, size_t count) {
  std::string got;
  uint8_t buf[512];
  uint64_t end = monotonic_us() + kPatienceUs;
  for (;;) {
    // Empties the line before checking the count, so the result can be longer than `count`; at the
    // time limit it may be shorter.
    for (size_t n; (n = l.receive(0, buf, sizeof buf)) > 0;) got.append(reinterpret_cast<char*>(buf), n);
    if (got.size() >= count || monotonic_us() >= end) return got;
    pump_once(l, 50);
  }
}

}  // namespace test
