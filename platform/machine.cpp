#include "platform/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "line/notice.h"
#include "line/tty/tty_registry.h"
#include "platform/open_line.h"
#include "platform/signals.h"

namespace pc {
namespace {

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
// An input that has ended gives ALT-X once the line has been quiet this
// long, so that the answer to the last key still shows.
constexpr uint64_t kQuietAfterInputUs = 1000000;
// A line still opening is looked at again at least this often.
constexpr uint64_t kOpeningStepUs = 100000;
constexpr int kAltXScan = 0x2D;

// The power-on handlers: a hardware line's ends its interrupt, as the
// BIOS's does; the rest return.
void bios_irq_handler() { machine().out(Pic8259::kCommandPort, 0x20); }
void bios_nop_handler() {}

Machine* the_machine = nullptr;

}  // namespace

Isr bios_vector(int n) {
  n &= 0xFF;
  return (n >= Pic8259::vector_of(0) && n <= Pic8259::vector_of(7)) ? bios_irq_handler : bios_nop_handler;
}

Machine::Machine(std::unique_ptr<Clock> clock) : clock_(std::move(clock)) {
  for (int n = 0; n < 256; ++n) vectors_[n] = bios_vector(n);
}

int Machine::unit_of(uint16_t port, int* reg) {
  for (int unit = 1; unit <= kComUnits; ++unit) {
    if ((port & ~7u) == kComWiring[unit].base) {
      *reg = port & 7;
      return unit;
    }
  }
  return 0;
}

Uart8250& Machine::uart(int unit) {
  if (!resolved_[unit]) resolve(unit);
  return uarts_[unit];
}

void Machine::resolve(int unit) {
  resolved_[unit] = true;
  std::string var = "VANTREL_COM" + std::to_string(unit);
  const char* named = std::getenv(var.c_str());
  std::string where = named ? named : "/dev/ttyS" + std::to_string(unit - 1);
  line::OpenError err;
  std::unique_ptr<line::Line> l = open_line(where, &err);
  if (l && l->opening() && !finish_opening(*l)) {
    err.why = l->open_failure();
    l.reset();
  }
  if (!l) {
    // The port reads as absent (0xFF); say here why, in the host's words.
    line::notice("com%d: %s", unit, err.why.c_str());
    if (!err.cure.empty()) {
      line::notice("%s", err.cure.c_str());
    } else if (err.nothing_there && !named) {
      line::notice("set %s to the serial device that com%d is", var.c_str(), unit);
    }
    return;
  }
  if (l->wants_virtual_clock() && !clock_->is_virtual()) {
    clock_ = make_virtual_clock(clock_->now_us());
    grid_us_ = 0;
  }
  uarts_[unit].attach(std::move(l));
  relist();
}

void Machine::relist() {
  live_count_ = 0;
  for (int unit = 1; unit <= kComUnits; ++unit)
    if (uarts_[unit].present()) live_[live_count_++] = unit;
}

// A connect goes on inside the machine's waits, so that Ctrl-C still ends
// a run whose server does not answer.
bool Machine::finish_opening(line::Line& l) {
  while (l.opening()) {
    uint64_t now = clock_->now_us();
    service(now);
    fds_.clear();
    line::Line::Wait w = l.wait_for(false);
    bool polled = w.fd >= 0 && w.events != 0;
    if (polled) fds_.push_back({w.fd, w.events, 0});
    if (!clock_->is_virtual() && breaks_can_run() && break_wake_fd() >= 0)
      fds_.push_back({break_wake_fd(), POLLIN, 0});
    uint64_t wake = std::min(l.next_event_us(now), now + kOpeningStepUs);
    clock_->wait_until(std::max(wake, now), now, fds_);
    l.on_ready(clock_->now_us(), polled ? fds_[0].revents : 0);
  }
  return l.open_failure().empty();
}

void Machine::attach_line(int unit, std::unique_ptr<line::Line> l) {
  resolved_[unit] = true;
  uarts_[unit].attach(std::move(l));
  relist();
}

void Machine::detach_line(int unit) {
  resolved_[unit] = true;
  uarts_[unit].detach();
  relist();
}

// One reading of the clock serves the whole access, and on the real clock
// a run of accesses shares one (Clock::access_now_us): a reading costs
// more than the rest of an access, and the load loop makes two a byte.
uint8_t Machine::in(uint16_t port) {
  clock_->io_cycle();
  ++stats_.port_accesses;
  uint8_t value = 0xFF;  // what an unclaimed port reads
  int reg = 0;
  uint64_t now;
  if (int unit = unit_of(port, &reg)) {
    Uart8250& u = uart(unit);  // opening its line may put the machine on the virtual clock
    now = clock_->access_now_us();
    value = u.read(reg, now);
    if (reg == Uart8250::kLsr && u.tx_waiting()) {
      // The line has not taken the last byte yet: wait for it here rather
      // than let a polling loop spin.
      now = wait(now, now + kTxWaitUs, Until::tx_free, unit);
      value = static_cast<uint8_t>(u.read(reg, now) | (value & Uart8250::kLsrOe));
    }
  } else {
    if (Pic8259::claims(port)) value = pic_.read(port);
    now = clock_->access_now_us();
  }
  service(now);
  return value;
}

void Machine::out(uint16_t port, uint8_t value) {
  clock_->io_cycle();
  ++stats_.port_accesses;
  int reg = 0;
  uint64_t now;
  if (int unit = unit_of(port, &reg)) {
    Uart8250& u = uart(unit);
    now = clock_->access_now_us();
    u.write(reg, value, now);
  } else {
    if (Pic8259::claims(port)) pic_.write(port, value);
    now = clock_->access_now_us();
  }
  service(now);
}

void Machine::set_interrupt_flag(bool on) {
  if_ = on;
  if (on) service(clock_->now_us());
}

void Machine::set_break_handler(void (*handler)()) {
  break_handler_ = handler;
  set_breaks_handled(handler != nullptr);
}

// As DOS does: the break handler runs in the main flow, and never while
// the program holds interrupts off (the DLAB window of a speed change).
void Machine::take_break() {
  if (breaks_can_run() && take_break_request()) break_handler_();
}

// The one place that decides whether an interrupt is taken: the flag is on,
// nothing is in service, and the 8259 passes a line that a UART raises.
bool Machine::service(uint64_t now) {
  for (int i = 0; i < live_count_; ++i) uarts_[live_[i]].pump_rx(now);
  if (keyboard_ && keyboard_->take_break(now)) request_break();
  take_break();
  bool taken = false;
  for (int n = 0; n < kMaxInterruptsPerPoint; ++n) {
    uint8_t raised = 0;
    for (int i = 0; i < live_count_; ++i) {
      int unit = live_[i];
      uarts_[unit].take_due(now);
      if (uarts_[unit].irq()) raised = static_cast<uint8_t>(raised | (1u << kComWiring[unit].irq));
    }
    if (raised == 0 || !if_ || handler_depth_ > 0) break;
    int irq = pic_.next_irq(raised);
    if (irq < 0) break;
    ++stats_.interrupts;
    for (int unit = 1; unit <= kComUnits; ++unit)
      if (kComWiring[unit].irq == irq && uarts_[unit].dlab()) ++stats_.irqs_in_dlab;
    pic_.acknowledge();
    if_ = false;  // the interrupt gate clears IF; IRET sets it again
    ++handler_depth_;
    vectors_[Pic8259::vector_of(irq)]();
    --handler_depth_;
    if_ = true;
    taken = true;
  }
  return taken;
}

// One poll for everything each time round: the lines, the keyboard, the
// break signal and the clock's next event.
uint64_t Machine::wait(uint64_t now, uint64_t deadline, Until until, int tx_unit) {
  for (;;) {
    if (now >= limit_us_ && !past_limit_) {
      past_limit_ = true;
      line::notice("virtual time limit reached at %llu ms", static_cast<unsigned long long>(now / 1000));
      exit_program(99);
    }
    bool taken = service(now);
    if (until == Until::irq && taken) return now;
    if (until == Until::tx_free && !uarts_[tx_unit].tx_waiting()) return now;
    if (now >= deadline) return now;

    uint64_t wake = deadline;
    fds_.clear();
    // Virtual time has no signals to wait for: its breaks are scripted.
    if (!clock_->is_virtual() && breaks_can_run() && break_wake_fd() >= 0)
      fds_.push_back({break_wake_fd(), POLLIN, 0});
    int line_at[kComUnits + 1] = {-1, -1, -1, -1, -1};
    for (int i = 0; i < live_count_; ++i) {
      int unit = live_[i];
      Uart8250& u = uarts_[unit];
      u.line()->flush_out(now);
      wake = std::min(wake, u.next_event_us(now));
      line::Line::Wait w = u.line()->wait_for(u.rx_room());
      if (w.fd >= 0 && w.events != 0) {
        line_at[unit] = static_cast<int>(fds_.size());
        fds_.push_back({w.fd, w.events, 0});
      }
    }
    int key_at = -1;
    if (keyboard_) {
      wake = std::min(wake, keyboard_->next_event_us());
      if (keyboard_->wait_fd() >= 0) {
        key_at = static_cast<int>(fds_.size());
        fds_.push_back({keyboard_->wait_fd(), POLLIN, 0});
      }
    }
    clock_->wait_until(std::max(wake, now), now, fds_);

    now = clock_->now_us();
    for (int i = 0; i < live_count_; ++i) {
      int unit = live_[i];
      Uart8250& u = uarts_[unit];
      if (line_at[unit] >= 0 && fds_[line_at[unit]].revents != 0)
        u.line()->on_ready(now, fds_[line_at[unit]].revents);
      u.pump_rx(now);
      u.pump_tx(now);
    }
    if (key_at >= 0 && fds_[key_at].revents != 0) keyboard_->pump(now);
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
  now = wait(now, deadline, until_irq ? Until::irq : Until::deadline);
  grid_us_ = now >= deadline ? deadline : 0;
}

void Machine::drain_tx() {
  for (int unit = 1; unit <= kComUnits; ++unit) {
    if (uarts_[unit].tx_waiting()) {
      uint64_t now = clock_->now_us();
      wait(now, now + kDrainUs, Until::tx_free, unit);
    }
    if (uarts_[unit].present()) uarts_[unit].line()->flush_out(clock_->now_us());
  }
}

void Machine::release_lines() {
  for (int unit = 1; unit <= kComUnits; ++unit) uarts_[unit].detach();
  relist();
}

Keyboard& Machine::keyboard() {
  if (!keyboard_) keyboard_ = make_console_keyboard();
  return *keyboard_;
}

// An input that has ended (a pipe or file, not a terminal) will never give
// ALT-X: the machine makes one up, at once without a port open (the
// console test), and with one open once the line has been quiet.
bool Machine::input_over(uint64_t now) {
  if (!keyboard().ended(now)) return false;
  if (input_end_us_ == 0) input_end_us_ = std::max<uint64_t>(now, 1);
  uint64_t quiet_since = input_end_us_;
  bool port_open = false;
  for (int unit = 1; unit <= kComUnits; ++unit) {
    const Uart8250& u = uarts_[unit];
    if (!u.present() || !u.rx_interrupt_armed()) continue;
    port_open = true;
    if (u.rx_pending() > 0) return false;
    quiet_since = std::max(quiet_since, u.last_rx_us());
  }
  if (port_open && now < quiet_since + kQuietAfterInputUs) return false;
  made_up_[0] = 0;
  made_up_[1] = kAltXScan;
  return true;
}

bool Machine::key_hit() {
  ++stats_.key_looks;
  Keyboard& k = keyboard();
  uint64_t now = clock_->now_us();
  service(now);
  return made_up_[0] >= 0 || k.hit(now) || input_over(now);
}

int Machine::key_get() {
  Keyboard& k = keyboard();
  for (;;) {
    uint64_t now = clock_->now_us();
    service(now);
    if (made_up_[0] < 0 && !k.hit(now)) input_over(now);
    if (made_up_[0] >= 0) {
      int code = made_up_[0];
      made_up_[0] = made_up_[1];
      made_up_[1] = -1;
      return code;
    }
    if (k.hit(now)) return k.get(now);
    wait(now, now + 1000, Until::deadline);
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
