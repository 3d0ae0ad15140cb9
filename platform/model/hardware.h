// The stand-in PC's hardware as the tool's code reaches it: the port bus
// with four 8250s and the master 8259, the CPU's interrupt flag and vector
// table, and interrupt delivery. It has no clock and knows no host: every
// call that depends on time is given the time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "line/line.h"
#include "platform/model/com_wiring.h"
#include "platform/model/pic8259.h"
#include "platform/model/uart8250.h"
#include "platform/pc.h"

namespace pc {

class Hardware {
 public:
  // The vector table starts as `power_on_vector` gives it (the BIOS's).
  explicit Hardware(Isr (*power_on_vector)(int n));

  // The port bus: COMn's UART answers at its base address and the seven
  // after it, the 8259 at 0x20 and 0x21; any other port reads 0xFF and
  // writing it does nothing. A port is decoded once for each access.
  struct Port {
    uint16_t address;
    int unit;  // the COM unit whose UART answers, 0 for none
    int reg;   // the UART's register
  };
  static Port decode(uint16_t address) {
    for (int unit = 1; unit <= kComUnits; ++unit)
      if ((address & ~7u) == kComWiring[unit].base) return {address, unit, address & 7};
    return {address, 0, 0};
  }
  // (These and the other calls of every access are defined here, where
  // the machine's access can have them inline.)
  uint8_t in(const Port& p, uint64_t now_us) {
    if (p.unit) return uarts_[p.unit].read(p.reg, now_us);
    return Pic8259::claims(p.address) ? pic_.read(p.address) : 0xFF;
  }
  void out(const Port& p, uint8_t value, uint64_t now_us) {
    if (p.unit) {
      uarts_[p.unit].write(p.reg, value, now_us);
    } else if (Pic8259::claims(p.address)) {
      pic_.write(p.address, value);
    }
  }

  Uart8250& uart(int unit) { return uarts_[unit]; }
  const Uart8250& uart(int unit) const { return uarts_[unit]; }
  const Pic8259& pic() const { return pic_; }
  // COM units whose UART has a line, in order.
  std::span<const int> live_units() const { return {live_.data(), static_cast<size_t>(live_count_)}; }
  void attach_line(int unit, std::unique_ptr<line::Line> line);
  void detach_line(int unit);
  // Lets every line go, each leaving what it keeps (a board's image);
  // false when one could not.
  bool release_lines();
  // Every UART with a line takes what its line has received.
  void pump_rx(uint64_t now_us) {
    for (int i = 0; i < live_count_; ++i) uarts_[live_[i]].pump_rx(now_us);
  }

  bool interrupt_flag() const { return if_; }
  void set_interrupt_flag(bool on) { if_ = on; }
  // True while a handler runs: nothing else is taken meanwhile.
  bool in_handler() const { return handler_depth_ > 0; }
  Isr vector(int n) const { return vectors_[n & 0xFF]; }
  void set_vector(int n, Isr isr) { vectors_[n & 0xFF] = isr; }

  struct Taken {
    int interrupts = 0;
    int in_dlab = 0;  // of those, while the UART on that line had DLAB set
  };
  // The one place that decides whether an interrupt is taken: the flag is
  // on, no handler runs, and the 8259 passes a line that a UART raises.
  // Takes as many as come, each through its vector, and says how many.
  Taken deliver(uint64_t now_us) {
    uint8_t raised = raised_lines(now_us);
    return raised != 0 ? take(raised, now_us) : Taken{};
  }

 private:
  // The 8259 inputs that UARTs raise at `now_us`, once due bytes are in.
  uint8_t raised_lines(uint64_t now_us) {
    uint8_t raised = 0;
    for (int i = 0; i < live_count_; ++i) {
      Uart8250& u = uarts_[live_[i]];
      u.take_due(now_us);
      if (u.irq()) raised = static_cast<uint8_t>(raised | (1u << kComWiring[live_[i]].irq));
    }
    return raised;
  }
  // Delivery proper, once a line is raised.
  Taken take(uint8_t raised, uint64_t now_us);
  void relist();

  std::array<Uart8250, kComUnits + 1> uarts_;  // index = COM number
  // The units that have a line, so that every access and every step of
  // every wait visits only those.
  std::array<int, kComUnits> live_{};
  int live_count_ = 0;
  Pic8259 pic_;
  std::array<Isr, 256> vectors_;
  bool if_ = true;
  int handler_depth_ = 0;
};

}  // namespace pc
