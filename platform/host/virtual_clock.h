// Virtual time: it moves only when the machine waits, and then at once, so
// that a minute of idle terminal costs a test nothing and every run is the
// same. Tests also read here how many I/O cycles the bus made, and may set
// a limit past which a run that would wait for ever is stopped.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/host/clock.h"

namespace pc {

class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint64_t start_us) : now_(start_us) {}

  uint64_t now_us() override { return now_; }
  void wait_until(uint64_t until_us, uint64_t now_us, std::vector<pollfd>& fds) override;
  bool is_virtual() const override { return true; }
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

 private:
  uint64_t now_;
  uint64_t cycles_ = 0;
  uint64_t limit_us_ = UINT64_MAX;
  void (*reached_)(uint64_t) = nullptr;
};

}  // namespace pc
