#include "platform/machine.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "line/tty_registry.h"
#include "platform/signals.h"

namespace pc {
namespace {

constexpr uint16_t kUartBase[Machine::kUnits + 1] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint16_t kPicCommand = 0x20, kPicMask = 0x21;
// Interrupts one point may take; a handler that never clears its cause
// would otherwise hold the machine for good.
constexpr int kMaxInterruptsPerPoint = 8192;
// Longest a read of LSR waits for a busy transmitter before it answers.
constexpr uint64_t kTxWaitUs = 1000;
// A delay that starts this soon after the last one ended starts where it
// ended: the time in between was the caller's own work.
constexpr uint64_t kGridSlackUs = 500;
// How long the end of the program waits for a last byte to go out.
constexpr uint64_t kDrainUs = 100000;

// The power-on handlers: a hardware line's ends its interrupt, as the
// BIOS's does; the rest return.
void bios_irq_handler() { machine().out(kPicCommand, 0x20); }
void bios_nop_handler() {}

Machine* the_machine = nullptr;

}  // namespace

Isr bios_vector(int n) {
  n &= 0xFF;
  return (n >= 0x08 && n <= 0x0F) ? bios_irq_handler : bios_nop_handler;
}

Machine::Machine(std::unique_ptr<Clock> clock) : clock_(std::move(clock)) {
  for (int n = 0; n < 256; ++n) vectors_[n] = bios_vector(n);
}

int Machine::unit_of(uint16_t port, int* reg) {
  for (int unit = 1; unit <= kUnits; ++unit) {
    if ((port & ~7u) == kUartBase[unit]) {
      *reg = port & 7;
      return unit;
    }
  }
  return 0;
}

Uart8250& Machine::uart(int unit) {
  if (!resolved_[unit]) {
    resolved_[unit] = true;
    std::string var = "VANTREL_COM" + std::to_string(unit);
    const char* named = std::getenv(var.c_str());
    std::string where = named ? named : "/dev/ttyS" + std::to_string(unit - 1);
    std::string err;
    if (auto l = line::open_line(where, &err)) {
      uarts_[unit].attach(std::move(l));
    } else {
      // The port reads as absent (0xFF); say here why, in the host's words.
      std::fprintf(stderr, "vantrel: com%d: %s\n", unit, err.c_str());
      if (!named) std::fprintf(stderr, "vantrel: set %s to the serial device that com%d is\n", var.c_str(), unit);
      std::fflush(stderr);
    }
  }
  return uarts_[unit];
}

void Machine::attach_line(int unit, std::unique_ptr<line::Line> l) {
  resolved_[unit] = true;
  uarts_[unit].attach(std::move(l));
}

void Machine::detach_line(int unit) {
  resolved_[unit] = true;
  uarts_[unit].detach();
}

uint8_t Machine::in(uint16_t port) {
  clock_->io_cycle();
  ++stats_.port_accesses;
  uint8_t value = 0xFF;  // what an unclaimed port reads
  int reg = 0;
  if (int unit = unit_of(port, &reg)) {
    Uart8250& u = uart(unit);
    value = u.read(reg, clock_->now_us());
    if (reg == Uart8250::kLsr && u.tx_waiting()) {
      // The line has not taken the last byte yet: wait for it here rather
      // than let a polling loop spin.
      wait(clock_->now_us() + kTxWaitUs, Until::tx_free, unit);
      value = static_cast<uint8_t>(u.read(reg, clock_->now_us()) | (value & Uart8250::kLsrOe));
    }
  } else if (port == kPicCommand || port == kPicMask) {
    value = pic_.read(port);
  }
  service(clock_->now_us());
  return value;
}

void Machine::out(uint16_t port, uint8_t value) {
  clock_->io_cycle();
  ++stats_.port_accesses;
  int reg = 0;
  if (int unit = unit_of(port, &reg)) {
    uart(unit).write(reg, value, clock_->now_us());
  } else if (port == kPicCommand || port == kPicMask) {
    pic_.write(port, value);
  }
  service(clock_->now_us());
}

void Machine::set_interrupt_flag(bool on) {
  if_ = on;
  if (on) service(clock_->now_us());
}

void Machine::set_break_handler(void (*handler)()) {
  break_handler_ = handler;
  set_breaks_handled(handler != nullptr);
}

// The one place that decides whether an interrupt is taken: the flag is on,
// nothing is in service, and a UART's line reaches an unmasked 8259 input.
bool Machine::service(uint64_t now) {
  // In-process lines cost nothing to ask, so they are asked at every
  // point; host lines only when a wait found their descriptor ready.
  for (int unit = 1; unit <= kUnits; ++unit)
    if (uarts_[unit].present() && uarts_[unit].wait_fd() < 0) uarts_[unit].pump_rx(now, false);
  if (keyboard_ && keyboard_->take_break(now)) request_break();
  if (handler_depth_ == 0 && break_handler_ && take_break_request()) {
    // As DOS does: the break handler runs in the main flow.
    break_handler_();
  }
  bool taken = false;
  for (int n = 0; n < kMaxInterruptsPerPoint; ++n) {
    for (int unit = 1; unit <= kUnits; ++unit) uarts_[unit].take_due(now);
    if (!if_ || pic_.in_service() || handler_depth_ > 0) break;
    int irq = -1;
    for (int candidate : {3, 4}) {  // IRQ 3 has the higher priority
      if (pic_.masked(candidate)) continue;
      for (int unit = 1; unit <= kUnits && irq < 0; ++unit)
        if (irq_of(unit) == candidate && uarts_[unit].irq()) irq = candidate;
      if (irq >= 0) break;
    }
    if (irq < 0) break;
    ++stats_.interrupts;
    for (int unit = 1; unit <= kUnits; ++unit)
      if (irq_of(unit) == irq && uarts_[unit].dlab()) ++stats_.irqs_in_dlab;
    pic_.begin_service();
    if_ = false;  // the interrupt gate clears IF; IRET sets it again
    ++handler_depth_;
    vectors_[8 + irq]();
    --handler_depth_;
    if_ = true;
    taken = true;
  }
  return taken;
}

void Machine::wait(uint64_t deadline, Until until, int tx_unit) {
  for (;;) {
    uint64_t now = clock_->now_us();
    if (now >= limit_us_ && !past_limit_) {
      past_limit_ = true;
      std::fprintf(stderr, "vantrel: virtual time limit reached at %llu ms\n",
                   static_cast<unsigned long long>(now / 1000));
      exit_program(99);
    }
    bool taken = service(now);
    if (until == Until::irq && taken) return;
    if (until == Until::tx_free && !uarts_[tx_unit].tx_waiting()) return;
    if (now >= deadline) return;

    uint64_t wake = deadline;
    fds_.clear();
    if (break_wake_fd() >= 0) fds_.push_back({break_wake_fd(), POLLIN, 0});
    int uart_fd_index[kUnits + 1] = {-1, -1, -1, -1, -1};
    for (int unit = 1; unit <= kUnits; ++unit) {
      Uart8250& u = uarts_[unit];
      if (!u.present()) continue;
      uint64_t next = u.next_event_us(now);
      if (next < wake) wake = next;
      short events = static_cast<short>((u.wants_rx() ? POLLIN : 0) | (u.tx_waiting() ? POLLOUT : 0));
      if (u.wait_fd() >= 0 && events) {
        uart_fd_index[unit] = static_cast<int>(fds_.size());
        fds_.push_back({u.wait_fd(), events, 0});
      }
    }
    int key_fd_index = -1;
    if (keyboard_) {
      uint64_t next = keyboard_->next_event_us();
      if (next < wake) wake = next;
      if (keyboard_->wait_fd() >= 0) {
        key_fd_index = static_cast<int>(fds_.size());
        fds_.push_back({keyboard_->wait_fd(), POLLIN, 0});
      }
    }
    if (wake < now) wake = now;
    clock_->wait_until(wake, fds_);

    now = clock_->now_us();
    for (int unit = 1; unit <= kUnits; ++unit) {
      Uart8250& u = uarts_[unit];
      if (!u.present()) continue;
      // In-process lines are asked at the next point anyway.
      int i = uart_fd_index[unit];
      if (i >= 0 && fds_[i].revents != 0) u.pump_rx(now, true);
      u.pump_tx(now);
    }
    if (key_fd_index >= 0 && fds_[key_fd_index].revents != 0) keyboard_->pump(now);
  }
}

void Machine::delay(uint16_t ms, bool until_irq) {
  if (until_irq) {
    ++stats_.irq_delays;
  } else {
    ++stats_.delays;
  }
  stats_.delay_ms += ms;
  // Delays that follow each other closely keep to a millisecond grid, so
  // that a thousand 1 ms steps last one second and not a little more.
  uint64_t now = clock_->now_us();
  uint64_t start = (grid_us_ != 0 && now >= grid_us_ && now - grid_us_ < kGridSlackUs) ? grid_us_ : now;
  uint64_t deadline = start + uint64_t{ms} * 1000u;
  wait(deadline, until_irq ? Until::irq : Until::deadline);
  grid_us_ = clock_->now_us() >= deadline ? deadline : 0;
}

void Machine::drain_tx() {
  for (int unit = 1; unit <= kUnits; ++unit)
    if (uarts_[unit].tx_waiting()) wait(clock_->now_us() + kDrainUs, Until::tx_free, unit);
}

void Machine::release_lines() {
  for (int unit = 1; unit <= kUnits; ++unit) uarts_[unit].detach();
}

Keyboard& Machine::keyboard() {
  if (!keyboard_) keyboard_ = make_console_keyboard();
  return *keyboard_;
}

bool Machine::key_hit() {
  ++stats_.key_looks;
  Keyboard& k = keyboard();
  uint64_t now = clock_->now_us();
  service(now);
  return k.hit(now);
}

int Machine::key_get() {
  Keyboard& k = keyboard();
  for (;;) {
    uint64_t now = clock_->now_us();
    service(now);
    if (k.hit(now)) return k.get(now);
    wait(now + 1000, Until::deadline);
  }
}

Machine& machine() {
  if (!the_machine) {
    // Never destroyed: the exit path and signal handlers may still need it,
    // and the kernel closes its lines.
    the_machine = new Machine(make_real_clock());
    install_signal_handlers();
    std::atexit(line::tty_restore_all);
  }
  return *the_machine;
}

void replace_machine(std::unique_ptr<Clock> clock) {
  machine();  // signal handlers and the exit hook, once
  delete the_machine;
  the_machine = new Machine(std::move(clock));
  set_breaks_handled(false);
  while (take_break_request()) {
  }
}

}  // namespace pc
