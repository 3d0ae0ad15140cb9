#include "platform/run_clock.h"

#include "platform/machine.h"

namespace pc {

uint64_t run_clock_us() { return machine().host().clock().now_us(); }

}  // namespace pc
