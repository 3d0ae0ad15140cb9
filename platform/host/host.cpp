#include "platform/host/host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/host/signals.h"

namespace pc {
namespace {

// A delay that starts this soon after the last one ended starts where it
// ended: the time in between was the caller's own work.
constexpr uint64_t kGridSlackUs = 500;
// How long the end of the program waits for a last byte to go out.
constexpr uint64_t kDrainUs = 100000;

}  // namespace

Host::Host(Hardware& hardware, std::unique_ptr<Clock> clock) : hardware_(hardware), clock_(std::move(clock)) {}

void Host::use_virtual_clock() {
  clock_ = make_virtual_clock(clock_->now_us());
  grid_us_ = 0;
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

uint64_t Host::sleep_once(uint64_t now, uint64_t deadline, line::Line* opening) {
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

  clock_->wait_until(std::max(wake, now), now, fds_);

  now = clock_->now_us();
  for (int unit : hardware_.live_units()) {
    Uart8250& u = hardware_.uart(unit);
    if (line_at[unit] >= 0 && fds_[line_at[unit]].revents != 0)
      u.line()->on_ready(now, fds_[line_at[unit]].revents);
    u.pump_rx(now);
    u.pump_tx(now);
  }
  // A connect in progress is looked at after every step: its time-out
  // runs on the clock.
  if (opening) opening->on_ready(now, opening_at >= 0 ? fds_[opening_at].revents : 0);
  if (key_at >= 0 && fds_[key_at].revents != 0) keyboard_->pump(now);
  return now;
}

void Host::delay(uint16_t ms, bool until_irq) {
  if (stats_) {
    ++(until_irq ? stats_->irq_delays : stats_->delays);
    stats_->delay_ms += ms;
  }
  // Delays that follow each other closely keep to a millisecond grid, so
  // that a thousand 1 ms steps last one second and not a little more.
  uint64_t now = clock_->now_us();
  uint64_t start = (grid_us_ != 0 && now >= grid_us_ && now - grid_us_ < kGridSlackUs) ? grid_us_ : now;
  uint64_t deadline = start + uint64_t{ms} * 1000u;
  now = wait(now, deadline, until_irq ? Until::irq : Until::deadline);
  grid_us_ = now >= deadline ? deadline : 0;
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
    if (k.hit(now)) return k.get(now);
    if (k.ended(now)) return -1;  // nothing will ever come
    wait(now, now + 1000, Until::deadline);
  }
}

bool Host::input_ended() { return keyboard().ended(clock_->now_us()); }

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
  std::exit(status == 0 && !left_whole ? 1 : status);
}

}  // namespace pc
