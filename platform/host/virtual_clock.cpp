#include "platform/host/virtual_clock.h"

#include <poll.h>

namespace pc {

void VirtualClock::wait_until(uint64_t until_us, uint64_t /*now_us*/, std::vector<pollfd>& fds) {
  if (now_ >= limit_us_) {
    limit_us_ = UINT64_MAX;  // the way out waits too
    if (reached_) reached_(now_);
  }
  uint64_t to = until_us > now_ ? until_us : now_;
  if (!happenings_.empty() && happenings_.begin()->first <= to) {
    to = happenings_.begin()->first > now_ ? happenings_.begin()->first : now_;
    while (!happenings_.empty() && happenings_.begin()->first <= to) {
      auto happen = std::move(happenings_.begin()->second);
      happenings_.erase(happenings_.begin());
      happen();
    }
  }
  if (to > now_) ++waits_;
  now_ = to;
  // Real descriptors (standard input under sim://...?time=virtual) are
  // looked at without waiting: their time is not ours.
  if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0)
    for (auto& p : fds) p.revents = 0;
}

std::unique_ptr<Clock> make_virtual_clock(uint64_t start_us) { return std::make_unique<VirtualClock>(start_us); }

}  // namespace pc
