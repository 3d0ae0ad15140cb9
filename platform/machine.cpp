#include "platform/machine.h"

#include <cstdlib>

#include "line/tty/tty_registry.h"
#include "platform/host/signals.h"
#include "platform/pc.h"

namespace pc {
namespace {

// Longest a read of LSR waits for a busy transmitter before it answers.
constexpr uint64_t kTxWaitUs = 1000;

Machine* the_machine = nullptr;

// The power-on handlers: a hardware line's ends its interrupt, as the
// BIOS's does; the rest return.
void bios_irq_handler() { machine().out(Pic8259::kCommandPort, Pic8259::kNonSpecificEoi); }
void bios_nop_handler() {}

}  // namespace

Isr bios_vector(int n) {
  n &= 0xFF;
  return (n >= Pic8259::vector_of(0) && n <= Pic8259::vector_of(7)) ? bios_irq_handler : bios_nop_handler;
}

Machine::Machine(std::unique_ptr<Clock> clock)
    : hardware_(bios_vector), host_(hardware_, std::move(clock)), lines_(hardware_, host_) {}

// One reading of the clock serves the whole access, and on the real clock
// a run of accesses shares one (Clock::access_now_us): a reading costs
// more than the rest of an access, and the load loop makes two a byte.
uint8_t Machine::in(uint16_t port) {
  host_.clock().io_cycle();
  Hardware::Port p = Hardware::decode(port);
  if (p.unit) lines_.first_use(p.unit);  // opening its line may put the machine on the virtual clock
  uint64_t now = host_.clock().access_now_us();
  uint8_t value = hardware_.in(p, now);
  if (p.unit && p.reg == Uart8250::kLsr && hardware_.uart(p.unit).tx_waiting()) {
    // The line has not taken the last byte yet: wait for it here rather
    // than let a polling loop spin.
    now = host_.wait(now, now + kTxWaitUs, Host::Until::tx_free, p.unit);
    value = static_cast<uint8_t>(hardware_.in(p, now) | (value & Uart8250::kLsrOe));
  }
  host_.service(now);
  return value;
}

void Machine::out(uint16_t port, uint8_t value) {
  host_.clock().io_cycle();
  Hardware::Port p = Hardware::decode(port);
  if (p.unit) lines_.first_use(p.unit);
  uint64_t now = host_.clock().access_now_us();
  hardware_.out(p, value, now);
  host_.note_activity();
  host_.service(now);
}

void Machine::set_interrupt_flag(bool on) {
  hardware_.set_interrupt_flag(on);
  if (on) host_.service(host_.clock().now_us());
}

void Machine::end_program(int status) { host_.end_program(status, end_hook_); }

Machine& machine() {
  if (!the_machine) {
    // Never destroyed: the exit path and signal handlers may still need it,
    // and the kernel closes its lines.
    the_machine = new Machine(make_real_clock());
    install_signal_handlers();
    // Every way out puts the terminals back: exit_program and a return
    // from main alike (a signal does it in its handler).
    std::atexit(line::tty_restore_all);
  }
  return *the_machine;
}

void replace_machine(std::unique_ptr<Clock> clock) {
  machine();  // signal handlers and the terminals' restore, once
  delete the_machine;
  the_machine = new Machine(std::move(clock));
  set_breaks_handled(false);
  while (take_break_request()) {
  }
}

// The services the tool's code is written against.
uint8_t inportb(uint16_t port) { return machine().in(port); }
void outportb(uint16_t port, uint8_t value) { machine().out(port, value); }
void disable() { machine().set_interrupt_flag(false); }
void enable() { machine().set_interrupt_flag(true); }
Isr getvect(int vector) { return machine().hardware().vector(vector); }
void setvect(int vector, Isr isr) { machine().hardware().set_vector(vector, isr); }
void set_break_handler(void (*handler)()) { machine().host().set_break_handler(handler); }
void delay(uint16_t ms) { machine().host().delay(ms, false); }
void delay_or_irq(uint16_t ms) { machine().host().delay(ms, true); }
int kbhit() { return machine().host().key_hit() ? 1 : 0; }
int getch() { return machine().host().key_get(); }
int input_ended() { return machine().host().input_ended() ? 1 : 0; }
void watch_input(int fd) { machine().host().watch_input(fd); }
void exit_program(int status) { machine().end_program(status); }

}  // namespace pc
