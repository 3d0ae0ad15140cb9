#include "platform/host/host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/host/signals.h"
#include "platform/pc.h"
#include "platform/program_end.h"

namespace pc {
namespace {

// A delay that starts this soon after the last one ended starts where it
// ended: the time in between was the caller's own work.
constexpr uint64_t kGridSlackUs = 500;

// Where wake-ups cost (the host's clock), a run of 1 ms delays in which
// nothing happens does not wake the host every millisecond. The run's
// first kExactRunUs go step by step, so that a wait of a few steps ends
// where it ends. After that the host sleeps once up to the next whole
// kFineWakeUs from the run's start, and past kFineRunUs up to the next
// whole kWakeUs, or up to the last step before anything it knows is due,
// unless a descriptor wakes it first. The steps slept through are answered
// at once, and what a descriptor brought is handed over in the step in
// which it came. So a run that the steps' count ends lands on its step
// when it is a few steps, whole 10 ms up to 100 ms, or whole 100 ms long
// (the waits of seconds); a wait of another length is one delay, whose
// end the host knows.
constexpr uint64_t kExactRunUs = 3000;
constexpr uint64_t kFineWakeUs = 10000;
constexpr uint64_t kFineRunUs = 100000;
constexpr uint64_t kWakeUs = 100000;
// How long the end of the program waits for a last byte to go out.
constexpr uint64_t kDrainUs = 100000;

}  // namespace

Host::Host(Hardware& hardware, std::unique_ptr<Clock> clock) : hardware_(hardware), clock_(std::move(clock)) {}

void Host::use_virtual_clock() {
  clock_ = make_virtual_clock(clock_->now_us());
  grid_us_ = 0;
  run_start_us_ = 0;
  behind_until_us_ = 0;
  pending_at_us_ = 0;
}

void Host::set_break_handler(void (*handler)()) {
  break_handler_ = handler;
  set_breaks_handled(handler != nullptr);
}

bool Host::service(uint64_t now) {
  hardware_.pump_rx(now);
  if (keyboard_ && keyboard_->take_break(now)) request_break();
  take_break();
  Hardware::Taken taken = hardware_.deliver(now);
  if (taken.interrupts == 0) return false;
  activity_ = true;
  if (stats_) {
    stats_->interrupts += static_cast<uint64_t>(taken.interrupts);
    stats_->irqs_in_dlab += static_cast<uint64_t>(taken.in_dlab);
  }
  return true;
}

uint64_t Host::wait(uint64_t now, uint64_t deadline, Until until, int tx_unit) {
  for (;;) {
    bool taken = service(now);
    if (until == Until::irq && taken) return now;
    if (until == Until::tx_free && !hardware_.uart(tx_unit).tx_waiting()) return now;
    if (now >= deadline) return now;
    now = sleep_once(now, deadline);
  }
}

uint64_t Host::known_event_us(uint64_t now) {
  uint64_t next = line::kNever;
  for (int unit : hardware_.live_units()) next = std::min(next, hardware_.uart(unit).next_event_us(now));
  if (keyboard_) next = std::min(next, keyboard_->next_event_us());
  return next;
}

uint64_t Host::sleep_once(uint64_t now, uint64_t deadline, line::Line* opening, uint64_t hand_over_by) {
  uint64_t wake = deadline;
  fds_.clear();
  // Virtual time has no signals to wait for: its breaks are scripted.
  if (!clock_->is_virtual() && breaks_can_run() && break_wake_fd() >= 0)
    fds_.push_back({break_wake_fd(), POLLIN, 0});
  int line_at[kComUnits + 1] = {-1, -1, -1, -1, -1};
  for (int unit : hardware_.live_units()) {
    Uart8250& u = hardware_.uart(unit);
    u.line()->flush_out(now);
    wake = std::min(wake, u.next_event_us(now));
    line::Line::Wait w = u.line()->wait_for(u.rx_room());
    if (w.fd >= 0 && w.events != 0) {
      line_at[unit] = static_cast<int>(fds_.size());
      fds_.push_back({w.fd, w.events, 0});
    }
  }
  int opening_at = -1;
  if (opening) {
    wake = std::min(wake, opening->next_event_us(now));
    line::Line::Wait w = opening->wait_for(false);
    if (w.fd >= 0 && w.events != 0) {
      opening_at = static_cast<int>(fds_.size());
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

  // The program reads it itself, after the delay: once it has something,
  // it is left out until then, so that the rest of the step is slept.
  int input_at = -1;
  if (input_fd_ >= 0 && !input_seen_) {
    input_at = static_cast<int>(fds_.size());
    fds_.push_back({input_fd_, POLLIN, 0});
  }

  clock_->wait_until(std::max(wake, now), now, fds_);

  now = clock_->now_us();
  bool ready = false;
  for (const pollfd& p : fds_) ready = ready || p.revents != 0;
  // Woken past the step the caller is in: what came belongs to a later
  // step, and is handed over once the steps before it are done.
  const bool hold = ready && now > hand_over_by;
  if (hold) pending_at_us_ = now;
  if (ready && !hold) activity_ = true;
  for (int unit : hardware_.live_units()) {
    Uart8250& u = hardware_.uart(unit);
    if (!hold && line_at[unit] >= 0 && fds_[line_at[unit]].revents != 0)
      u.line()->on_ready(now, fds_[line_at[unit]].revents);
    u.pump_rx(now);
    u.pump_tx(now);
  }
  // A connect in progress is looked at after every step: its time-out
  // runs on the clock.
  if (opening) opening->on_ready(now, opening_at >= 0 ? fds_[opening_at].revents : 0);
  if (!hold && key_at >= 0 && fds_[key_at].revents != 0) keyboard_->pump(now);
  if (input_at >= 0 && fds_[input_at].revents != 0) input_seen_ = true;
  return now;
}

void Host::delay(uint16_t ms, bool until_irq) {
  if (stats_) {
    ++(until_irq ? stats_->irq_delays : stats_->delays);
    stats_->delay_ms += ms;
  }
  // Delays that follow each other closely keep to a millisecond grid, so
  // that a thousand 1 ms steps last one second and not a little more; so
  // do the steps the host slept through, which it answers at once.
  uint64_t now = clock_->now_us();
  const bool continues =
      grid_us_ != 0 && now >= grid_us_ && now < std::max(grid_us_, behind_until_us_) + kGridSlackUs;
  const uint64_t start = continues ? grid_us_ : now;
  const uint64_t deadline = start + uint64_t{ms} * kStepUs;
  if (ms != 1 || !continues || activity_ || run_start_us_ == 0) run_start_us_ = ms == 1 ? start : 0;
  activity_ = false;
  input_seen_ = false;
  // What a descriptor brought after an earlier step is this step's.
  if (pending_at_us_ != 0 && deadline >= pending_at_us_) {
    pending_at_us_ = 0;
    now = sleep_once(now, now);
  }
  const uint64_t wake = ms == 1 && !activity_ ? wake_point(now, deadline) : deadline;
  if (wake > deadline) {
    now = sleep_through(now, deadline, wake, until_irq);
    if (now > deadline) behind_until_us_ = now;
  } else {
    now = wait(now, deadline, until_irq ? Until::irq : Until::deadline);
  }
  grid_us_ = now >= deadline ? deadline : 0;
}

uint64_t Host::wake_point(uint64_t now, uint64_t deadline) {
  const uint64_t into = deadline - run_start_us_;
  if (!clock_->wakes_cost() || deadline <= now || into <= kExactRunUs) return deadline;
  const uint64_t grain = into <= kFineRunUs ? kFineWakeUs : kWakeUs;
  uint64_t wake = run_start_us_ + (into + grain - 1) / grain * grain;
  const uint64_t known = known_event_us(now);
  // The step that holds it is waited out as it comes.
  if (known <= wake)
    wake = known > run_start_us_ ? run_start_us_ + (known - run_start_us_ - 1) / kStepUs * kStepUs : 0;
  return std::max(wake, deadline);
}

uint64_t Host::sleep_through(uint64_t now, uint64_t deadline, uint64_t wake, bool until_irq) {
  for (;;) {
    if (service(now) && until_irq) return now;
    // Something came inside this step: it is waited out as any other.
    if (activity_) return wait(now, deadline, until_irq ? Until::irq : Until::deadline);
    if (now >= wake || pending_at_us_ != 0) return now;
    now = sleep_once(now, wake, nullptr, deadline);
  }
}

Keyboard& Host::keyboard() {
  if (!keyboard_) keyboard_ = make_console_keyboard();
  return *keyboard_;
}

bool Host::key_hit() {
  if (stats_) ++stats_->key_looks;
  Keyboard& k = keyboard();
  uint64_t now = clock_->now_us();
  service(now);
  return k.hit(now);
}

int Host::key_get() {
  Keyboard& k = keyboard();
  for (;;) {
    uint64_t now = clock_->now_us();
    service(now);
    if (k.hit(now)) {
      activity_ = true;
      return k.get(now);
    }
    if (k.ended(now)) return -1;  // nothing will ever come
    wait(now, now + kStepUs, Until::deadline);
  }
}

bool Host::input_ended() {
  const bool ended = keyboard().ended(clock_->now_us());
  // The tool counts its quiet from here: a new run.
  if (ended && !input_ended_) activity_ = true;
  input_ended_ = ended;
  return ended;
}

void Host::drain_tx() {
  for (int unit = 1; unit <= kComUnits; ++unit) {
    Uart8250& u = hardware_.uart(unit);
    if (u.tx_waiting()) {
      uint64_t now = clock_->now_us();
      wait(now, now + kDrainUs, Until::tx_free, unit);
    }
    if (u.present()) u.line()->flush_out(clock_->now_us());
  }
}

void Host::end_program(int status, void (*before_release)()) {
  drain_tx();
  std::fflush(nullptr);
  if (before_release) before_release();
  // What a line could not leave behind (a board's image that did not fit)
  // fails a run that had done all else.
  const bool left_whole = hardware_.release_lines();
  // The terminals go back as they were at exit (machine() registers it).
  std::exit(program_end_status(status == 0 && !left_whole ? 1 : status));
}

}  // namespace pc
