// The machine's time: the host's monotonic clock, or a virtual clock that
// jumps ahead instantly so that tests of long waits take no time.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace pc {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t now_us() = 0;
  // The time for a port access: the real clock may answer a short run of
  // accesses with one reading, never older than the last wait; the
  // virtual clock's time is exact.
  virtual uint64_t access_now_us() { return now_us(); }
  // Waits until `until_us` or until one of `fds` is ready (real time; their
  // revents are filled in). The virtual clock sets its time to `until_us`
  // and only looks at `fds` without waiting: in-process lines have none.
  // `now_us` is the caller's reading of the clock just before, which saves
  // the wait a reading of its own.
  virtual void wait_until(uint64_t until_us, uint64_t now_us, std::vector<pollfd>& fds) = 0;
  virtual bool is_virtual() const = 0;
  // Whether each wake-up costs the host a system call and a switch: the
  // machine then sleeps once through steps in which nothing can happen.
  virtual bool wakes_cost() const { return !is_virtual(); }
  // One I/O cycle on the bus: about a microsecond on an ISA PC. Only the
  // virtual clock counts it, so that bytes can come due between accesses.
  virtual void io_cycle() {}
};

std::unique_ptr<Clock> make_real_clock();
std::unique_ptr<Clock> make_virtual_clock(uint64_t start_us);

}  // namespace pc
