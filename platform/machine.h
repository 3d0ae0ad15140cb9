// The one stand-in PC: a port bus with four 8250s and the master 8259, the
// interrupt flag and vector table, the break hook, the clock and the
// keyboard. The main flow and the "interrupts" meet only at port accesses,
// delays and keyboard looks, which keeps every run deterministic under the
// virtual clock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/com_wiring.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/pic8259.h"
#include "platform/sim.h"
#include "platform/uart8250.h"

namespace pc {

class Machine {
 public:
  explicit Machine(std::unique_ptr<Clock> clock);

  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);
  void set_interrupt_flag(bool on);
  Isr vector(int n) const { return vectors_[n & 0xFF]; }
  void set_vector(int n, Isr isr) { vectors_[n & 0xFF] = isr; }
  void set_break_handler(void (*handler)());
  void delay(uint16_t ms, bool until_irq);
  bool key_hit();
  int key_get();
  // Lets a byte still held in a THR go out before the program ends.
  void drain_tx();
  // Lets every line go: each puts its host port back as it found it.
  void release_lines();
  // Runs what a test asked to see at the end, before the lines go.
  void run_exit_hook() {
    if (exit_hook_) exit_hook_();
  }

  // Controls for tests and in-process lines.
  uint64_t now_us() { return clock_->now_us(); }
  bool on_virtual_clock() const { return clock_->is_virtual(); }
  void set_time_limit(uint64_t limit_us) { limit_us_ = limit_us; }
  void attach_line(int unit, std::unique_ptr<line::Line> line);
  void detach_line(int unit);
  void set_keyboard(std::unique_ptr<Keyboard> keyboard) { keyboard_ = std::move(keyboard); }
  void set_exit_hook(void (*hook)()) { exit_hook_ = hook; }
  sim::Stats& stats() { return stats_; }
  const Uart8250& uart_model(int unit) const { return uarts_[unit]; }
  const Pic8259& pic() const { return pic_; }
  bool interrupt_flag() const { return if_; }

 private:
  enum class Until { deadline, irq, tx_free };

  static int unit_of(uint16_t port, int* reg);
  Uart8250& uart(int unit);  // opens its line at first use
  void resolve(int unit);
  bool finish_opening(line::Line& l);
  bool breaks_can_run() const { return if_ && handler_depth_ == 0 && break_handler_ != nullptr; }
  void take_break();
  void relist();
  bool service(uint64_t now_us);
  // Returns the clock's last reading.
  uint64_t wait(uint64_t now_us, uint64_t deadline_us, Until until, int unit = 0);
  Keyboard& keyboard();
  bool input_over(uint64_t now_us);

  std::unique_ptr<Clock> clock_;
  std::array<Uart8250, kComUnits + 1> uarts_;  // index = COM number
  std::array<bool, kComUnits + 1> resolved_{};
  // The ports that have a line, so that the loops run at every step of
  // every wait visit only those.
  std::array<int, kComUnits> live_{};
  int live_count_ = 0;
  Pic8259 pic_;
  std::array<Isr, 256> vectors_;
  std::unique_ptr<Keyboard> keyboard_;
  void (*break_handler_)() = nullptr;
  void (*exit_hook_)() = nullptr;
  bool if_ = true;
  int handler_depth_ = 0;
  uint64_t limit_us_ = UINT64_MAX;
  bool past_limit_ = false;
  uint64_t grid_us_ = 0;      // where the last full delay ended, 0 for none
  uint64_t input_end_us_ = 0; // when the keyboard was first seen ended
  int made_up_[2] = {-1, -1}; // the ALT-X an ended input gives, in turn
  sim::Stats stats_;
  std::vector<pollfd> fds_;
};

// The machine everything runs on; real time until a test says otherwise.
Machine& machine();
// Replaces it (tests): a fresh machine on the given clock.
void replace_machine(std::unique_ptr<Clock> clock);
// What the vector table held at power-on.
Isr bios_vector(int n);

}  // namespace pc
