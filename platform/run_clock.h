// The machine's time, for reports of where a run's time went: the host's
// monotonic clock, or the virtual one. Nothing in a run depends on it.
#pragma once

#include <cstdint>

namespace pc {

uint64_t run_clock_us();

}  // namespace pc
