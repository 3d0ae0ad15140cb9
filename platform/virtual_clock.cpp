#include <poll.h>

#include "platform/clock.h"

namespace pc {
namespace {

// Time moves only when the machine waits, and then at once: a minute of
// idle terminal costs a test nothing, and every run is the same.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(uint64_t start_us) : now_(start_us) {}
  uint64_t now_us() override { return now_; }
  void wait_until(uint64_t until_us, uint64_t /*now_us*/, std::vector<pollfd>& fds) override {
    // Real descriptors (standard input under sim://...?time=virtual) are
    // looked at without waiting: their time is not ours.
    if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0)
      for (auto& p : fds) p.revents = 0;
    if (until_us > now_) now_ = until_us;
  }
  bool is_virtual() const override { return true; }
  void io_cycle() override { ++now_; }

 private:
  uint64_t now_;
};

}  // namespace

std::unique_ptr<Clock> make_virtual_clock(uint64_t start_us) {
  return std::make_unique<VirtualClock>(start_us);
}

}  // namespace pc
