#include <errno.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "platform/host/clock.h"

namespace pc {
namespace {

constexpr unsigned long kTimerSlackNs = 1'000;

timespec span(uint64_t us) { return {static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000}; }

// The host's monotonic clock. A wait is one epoll_pwait2: the descriptors
// stay registered from one wait to the next (they rarely change), so a
// wait of a millisecond costs about what a bare sleep does, where a poll
// would visit every descriptor's driver on each call.
class RealClock : public Clock {
 public:
  RealClock() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    // A wait ends when its time comes, not up to 50 µs later as the
    // kernel's default slack allows: a byte due from the in-process board
    // (its flow byte after every 64) is then taken when it is due.
    prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
  }
  ~RealClock() override {
    if (epoll_ >= 0) close(epoll_);
  }

  uint64_t now_us() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    last_us_ = static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
    accesses_left_ = kAccessesPerReading;
    return last_us_;
  }

  // A reading costs more than the rest of a port access (tens of
  // nanoseconds in a virtual machine), and the load loop makes two
  // accesses a byte. So up to 16 accesses in a row share one reading: what
  // an access sees is never older than the 15 before it, nor than the
  // last wait. A byte that comes due meanwhile is taken a few accesses
  // later, well inside its character time; the model's timing is not
  // otherwise touched, and the virtual clock stays exact.
  uint64_t access_now_us() override { return accesses_left_-- > 0 ? last_us_ : now_us(); }

  void wait_until(uint64_t until_us, uint64_t now, std::vector<pollfd>& fds) override {
    accesses_left_ = 0;  // time has passed: the next access reads the clock
    for (auto& p : fds) p.revents = 0;
    timespec left = span(until_us > now ? until_us - now : 0);
    if (epoll_ < 0 || !sync(fds)) {
      poll_wait(fds, &left);
      return;
    }
    // A descriptor epoll cannot watch (a regular file, /dev/null) is always
    // ready, as poll would say.
    bool ready_now = false;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!unwatchable_[i]) continue;
      fds[i].revents = static_cast<short>(fds[i].events & (POLLIN | POLLOUT));
      ready_now = true;
    }
    if (ready_now) left = {0, 0};
    epoll_event events[16];
    int n = epoll_pwait2(epoll_, events, 16, &left, nullptr);
    if (n < 0 && errno == ENOSYS) {
      close(epoll_);
      epoll_ = -1;
      poll_wait(fds, &left);
      return;
    }
    for (int k = 0; k < n; ++k) {
      size_t i = events[k].data.u32;
      if (i < fds.size()) fds[i].revents = static_cast<short>(fds[i].revents | to_poll(events[k].events));
    }
  }

  bool is_virtual() const override { return false; }

 private:
  static void poll_wait(std::vector<pollfd>& fds, const timespec* left) {
    if (ppoll(fds.data(), fds.size(), left, nullptr) < 0 && errno != EINTR) {
      // Nothing sensible to wait on; still let the time pass.
      nanosleep(left, nullptr);
    }
  }
  static uint32_t to_epoll(short events) {
    return ((events & POLLIN) ? EPOLLIN : 0u) | ((events & POLLOUT) ? EPOLLOUT : 0u);
  }
  static short to_poll(uint32_t events) {
    return static_cast<short>(((events & EPOLLIN) ? POLLIN : 0) | ((events & EPOLLOUT) ? POLLOUT : 0) |
                              ((events & EPOLLHUP) ? POLLHUP : 0) | ((events & EPOLLERR) ? POLLERR : 0));
  }

  // Makes the registered set what `fds` asks for; each entry carries its
  // index in `fds`. False when epoll will not serve.
  bool sync(const std::vector<pollfd>& fds) {
    // Now and then every entry is set afresh: a descriptor closed and
    // opened again under the same number would have left the set.
    bool same = fds.size() == last_.size() && ++since_full_ < kFullSyncEvery;
    for (size_t i = 0; same && i < fds.size(); ++i)
      same = fds[i].fd == last_[i].fd && fds[i].events == last_[i].events;
    if (same) return true;
    since_full_ = 0;
    for (const pollfd& p : last_) epoll_ctl(epoll_, EPOLL_CTL_DEL, p.fd, nullptr);
    last_.clear();
    unwatchable_.assign(fds.size(), false);
    for (size_t i = 0; i < fds.size(); ++i) {
      epoll_event e{};
      e.events = to_epoll(fds[i].events);
      e.data.u32 = static_cast<uint32_t>(i);
      int r = epoll_ctl(epoll_, EPOLL_CTL_ADD, fds[i].fd, &e);
      if (r != 0 && errno == EEXIST) {
        // The same descriptor twice in one wait: poll handles that.
        for (const pollfd& p : last_) epoll_ctl(epoll_, EPOLL_CTL_DEL, p.fd, nullptr);
        last_.clear();
        return false;
      }
      if (r != 0) unwatchable_[i] = true;
      last_.push_back(fds[i]);
    }
    return true;
  }

  static constexpr int kFullSyncEvery = 1000;
  static constexpr int kAccessesPerReading = 16;
  uint64_t last_us_ = 0;
  int accesses_left_ = 0;
  int epoll_;
  std::vector<pollfd> last_;
  std::vector<bool> unwatchable_;
  int since_full_ = 0;
};

}  // namespace

std::unique_ptr<Clock> make_real_clock() { return std::make_unique<RealClock>(); }

}  // namespace pc
