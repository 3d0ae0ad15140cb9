/*
 * Gives time from the host's monotonic clock in microseconds, and a wait that ends at its deadline
 * or earlier, when a descriptor is ready or a signal arrives.
 */
#include <errno.h>
#include <time.h>

#include "platform/clock.h"

namespace pc {
namespace {

class RealClock : public Clock {
 public:
  uint64_t now_us() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
  }

  void wait_until(uint64_t until_us, std::vector<pollfd>& fds) override {
    for (auto& p : fds) p.revents = 0;
    uint64_t now = now_us();
    // A deadline already past gives 0, so the descriptors are still looked at once; a plain
    // unsigned subtraction would wrap to a huge wait.
    uint64_t left = until_us > now ? until_us - now : 0;
    timespec ts{static_cast<time_t>(left / 1000000u), static_cast<long>(left % 1000000u) * 1000};
    if (ppoll(fds.data(), fds.size(), &ts, nullptr) < 0 && errno != EINTR) {
      // Nothing sensible to wait on; still let the time pass.
      nanosleep(&ts, nullptr);
    }
  }

  bool is_virtual() const override { return false; }
};

}  // namespace

std::unique_ptr<Clock> make_real_clock() { return std::make_unique<RealClock>(); }

}  // namespace pc
