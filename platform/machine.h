// The one stand-in PC: the hardware (model/), the host it runs on (host/)
// and the line each COM port is wired to (lines/), with the BIOS's vectors;
// the services of pc.h are calls into it. A port access passes through all
// three: the host's clock gives the time, the port's line is opened at its
// first use, the hardware answers, and the host takes the interrupts that
// are due.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/host/virtual_clock.h"
#include "platform/lines/com_lines.h"
#include "platform/model/hardware.h"

namespace pc {

class Machine {
 public:
  explicit Machine(std::unique_ptr<Clock> clock);

  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);
  void set_interrupt_flag(bool on);
  [[noreturn]] void end_program(int status);

  Hardware& hardware() { return hardware_; }
  Host& host() { return host_; }
  ComLines& lines() { return lines_; }

  // Runs `hook` at the program's end, after the streams are flushed and
  // before the lines are let go: the end state can still be read there.
  void at_end(void (*hook)()) { end_hook_ = hook; }
  // The clock as a virtual one, or null on the real clock.
  VirtualClock* virtual_clock() { return dynamic_cast<VirtualClock*>(&host_.clock()); }

 private:
  Hardware hardware_;
  Host host_;
  ComLines lines_;
  void (*end_hook_)() = nullptr;
};

// The machine everything runs on; real time until a test says otherwise.
Machine& machine();
// Replaces it: a fresh machine on the given clock, everything it held gone.
void replace_machine(std::unique_ptr<Clock> clock);
// What the vector table held at power-on.
Isr bios_vector(int n);

}  // namespace pc
