// Virtual time: it moves only when the machine waits, and then at once, so
// that a minute of idle terminal costs a test nothing and every run is the
// same. Tests also read here how many I/O cycles the bus made, and may set
// a limit past which a run that would wait for ever is stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/host/clock.h"

namespace pc {

class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint64_t start_us) : now_(start_us) {}

  uint64_t now_us() override { return now_; }
  void wait_until(uint64_t until_us, uint64_t now_us, std::vector<pollfd>& fds) override;
  bool is_virtual() const override { return true; }
  bool wakes_cost() const override { return as_host_; }
  void io_cycle() override {
    ++now_;
    ++cycles_;
  }

  uint64_t io_cycles() const { return cycles_; }
  // A wait that starts at or after `limit_us` calls `reached` (once) first.
  void set_limit(uint64_t limit_us, void (*reached)(uint64_t now_us)) {
    limit_us_ = limit_us;
    reached_ = reached;
  }

  // Tests: the machine waits on this clock as on the host's, sleeping once
  // through steps in which nothing can happen; waits() counts the waits
  // that let time pass, each of which would be a wake-up there.
  void wait_as_host() { as_host_ = true; }
  uint64_t waits() const { return waits_; }
  // Tests: at `at_us` `happen` runs (a far end writes to a descriptor),
  // which the machine cannot know of ahead: a wait that would pass it
  // ends there.
  void at(uint64_t at_us, std::function<void()> happen) { happenings_.emplace(at_us, std::move(happen)); }

 private:
  uint64_t now_;
  uint64_t cycles_ = 0;
  uint64_t limit_us_ = UINT64_MAX;
  void (*reached_)(uint64_t) = nullptr;
  bool as_host_ = false;
  uint64_t waits_ = 0;
  std::multimap<uint64_t, std::function<void()>> happenings_;
};

}  // namespace pc
