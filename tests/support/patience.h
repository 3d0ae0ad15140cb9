// How long the tests wait in real time. A loaded machine can be slow, so
// the bounds are generous: they end a test that lost its event with a
// failure instead of a hang, and never measure the code.
#pragma once

#include <time.h>

#include <cstdint>

namespace test {

// For one thing that should come at once: a byte, an answer, a file, a
// program's first line.
inline constexpr int kPatienceMs = 5000;

// For something that goes on for a while to end: a child process (a
// program told to stop, a forked run, a piece of a test in a child), which
// is killed past it, or a conversation that never falls quiet.
inline constexpr int kRunDeadlineMs = 60'000;

// A moment `ms` from now on the monotonic clock, and what is left of the
// wait until then, for poll.
class Deadline {
 public:
  explicit Deadline(int ms) : end_ms_(now_ms() + static_cast<uint64_t>(ms > 0 ? ms : 0)) {}
  int left_ms() const {
    const uint64_t now = now_ms();
    return now < end_ms_ ? static_cast<int>(end_ms_ - now) : 0;
  }
  bool passed() const { return left_ms() == 0; }

 private:
  static uint64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  }
  uint64_t end_ms_;
};

}  // namespace test
