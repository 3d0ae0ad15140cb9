// The yardstick for the CPU of waiting: a bare loop of 1 ms sleeps on a
// millisecond grid, as cheap as waiting can be, until killed. A tool's
// idle wait is measured beside it in the same window.
#include <poll.h>
#include <time.h>

#include <cstdint>

namespace {

uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

int main() {
  uint64_t next = now_ns();
  for (;;) {
    next += 1000000;
    uint64_t now = now_ns();
    uint64_t left = next > now ? next - now : 0;
    timespec ts{static_cast<time_t>(left / 1000000000u), static_cast<long>(left % 1000000000u)};
    ppoll(nullptr, 0, &ts, nullptr);
  }
}
