// What the machine counts of the tool's waits and interrupts, for whoever
// asks (Host::count_into); a run that asks nothing counts nothing.
#pragma once

#include <cstdint>

namespace pc {

struct Stats {
  uint64_t port_accesses = 0;  // the virtual clock's I/O cycles
  uint64_t delays = 0;         // pc::delay calls
  uint64_t delay_ms = 0;       // milliseconds they asked for
  uint64_t irq_delays = 0;     // pc::delay_or_irq calls
  uint64_t key_looks = 0;      // pc::kbhit calls
  uint64_t interrupts = 0;     // handlers called
  uint64_t irqs_in_dlab = 0;   // of those, taken while the UART had DLAB set
};

}  // namespace pc
