#include "serial/baud_rate.h"

#include "platform/pc.h"
#include "record/run_state.h"
#include "serial/port_table.h"

namespace {

constexpr int32_t kUartClock = 1843200;
constexpr int32_t kTolerance = 55296;  // 3% of the clock

}  // namespace

int32_t com_set_baud(Device* device, int32_t rate) {
  if (device->unit == 0) return -1;
  const uint16_t base = port_table[device->unit].io_base;

  // While DLAB is set, offsets 0 and 1 are the latch: the receive handler
  // must not run then, or it would take DLL for a received byte.
  if (rate != 0) {
    int32_t divisor = (kUartClock / rate + 8) / 16;
    if (divisor <= 0 || divisor > 65535) return -1;
    int32_t error = kUartClock - 16 * divisor * rate;
    if (error < 0) error = -error;
    if (error > kTolerance) return -1;

    pc::disable();
    pc::outportb(base + kLcr, pc::inportb(base + kLcr) | kLcrDlab);
    pc::outportb(base + kDll, static_cast<uint8_t>(divisor & 0xFF));
    pc::outportb(base + kDlm, static_cast<uint8_t>(divisor / 256));
    pc::outportb(base + kLcr, pc::inportb(base + kLcr) & ~kLcrDlab);
    pc::enable();
  }

  pc::disable();
  pc::outportb(base + kLcr, pc::inportb(base + kLcr) | kLcrDlab);
  int32_t latch = pc::inportb(base + kDlm) * 256;
  latch += pc::inportb(base + kDll);
  pc::outportb(base + kLcr, pc::inportb(base + kLcr) & ~kLcrDlab);
  pc::enable();

  // A latch never programmed (0) gives no rate at all.
  int32_t& seen = run_state.baud.rate;
  seen = latch == 0 ? 0 : (kUartClock / latch) / 16;
  return latch == 0 ? -1 : seen;
}

int32_t com_baud_seen() { return run_state.baud.rate; }
