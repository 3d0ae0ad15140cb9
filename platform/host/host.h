// The host under the stand-in PC: its clock, the keyboard, signals as
// breaks, the program's end, and the one wait where the lines of the
// hardware, the keyboard and the break pipe are watched together. The main
// flow and the "interrupts" meet only at port accesses, delays and keyboard
// looks (service), which keeps every run deterministic on the virtual clock.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "line/line.h"
#include "platform/host/clock.h"
#include "platform/host/keyboard.h"
#include "platform/host/signals.h"
#include "platform/host/stats.h"
#include "platform/model/hardware.h"

namespace pc {

class Host {
 public:
  Host(Hardware& hardware, std::unique_ptr<Clock> clock);

  Clock& clock() { return *clock_; }
  // Goes on from here on the virtual clock (a line that asks for it).
  void use_virtual_clock();

  // A point where the main flow meets the interrupts: the lines' bytes
  // taken in, a due break handed to its handler, interrupts delivered.
  // True when one was taken.
  bool service(uint64_t now_us);

  enum class Until { deadline, irq, tx_free };
  // Waits until `deadline_us`, or until an interrupt has been taken, or
  // until COM`unit`'s transmitter is free, servicing all the while.
  // Returns the clock's last reading.
  uint64_t wait(uint64_t now_us, uint64_t deadline_us, Until until, int unit = 0);
  // One step of every wait: gathers the next deadline (`deadline_us` at the
  // latest) and the descriptors of every line, the keyboard and the break
  // pipe, sleeps once, and hands each what came. `opening`, when given, is
  // a line not yet on a port that is watched as well. Returns the clock's
  // reading after the step.
  // `hand_over_by`: what wakes it after that time is held back (pending)
  // rather than handed over.
  uint64_t sleep_once(uint64_t now_us, uint64_t deadline_us, line::Line* opening = nullptr,
                      uint64_t hand_over_by = UINT64_MAX);

  // Something happened that the tool will see (a port written): the next
  // delay starts a new run.
  void note_activity() { activity_ = true; }

  void delay(uint16_t ms, bool until_irq);
  bool key_hit();
  int key_get();
  bool input_ended();
  // A descriptor the program reads on its own (a file piped in), watched
  // with the others until -1: the host cannot know when its bytes come.
  void watch_input(int fd) {
    input_fd_ = fd;
    input_seen_ = false;
  }
  void set_keyboard(std::unique_ptr<Keyboard> keyboard) { keyboard_ = std::move(keyboard); }

  void set_break_handler(void (*handler)());

  // The program's end: a byte still held in a THR goes out, the streams
  // are flushed, `before_release` runs (tests read the end state there),
  // every line goes and puts its host port back, and the process ends,
  // with status 1 for a 0 when a line could not leave what it keeps.
  [[noreturn]] void end_program(int status, void (*before_release)());

  // Where delays, looks and interrupts are counted; null (as on a run of
  // the tool) counts nothing.
  void count_into(Stats* stats) { stats_ = stats; }

 private:
  bool breaks_can_run() const {
    return hardware_.interrupt_flag() && !hardware_.in_handler() && break_handler_ != nullptr;
  }
  // As DOS does: the break handler runs in the main flow, and never while
  // the program holds interrupts off (the DLAB window of a speed change).
  void take_break() {
    if (breaks_can_run() && take_break_request()) break_handler_();
  }
  void drain_tx();
  Keyboard& keyboard();
  // The next moment something the host knows of is due: a line's byte, a
  // scripted key.
  uint64_t known_event_us(uint64_t now_us);
  // Where a 1 ms delay ending at `deadline_us` may sleep to: the deadline,
  // or past it where nothing can happen in the steps between.
  uint64_t wake_point(uint64_t now_us, uint64_t deadline_us);
  // Sleeps past `deadline_us` up to `wake_us`, unless something comes.
  uint64_t sleep_through(uint64_t now_us, uint64_t deadline_us, uint64_t wake_us, bool until_irq);

  Hardware& hardware_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Keyboard> keyboard_;
  void (*break_handler_)() = nullptr;
  Stats* stats_ = nullptr;
  uint64_t grid_us_ = 0;  // where the last full delay ended, 0 for none
  uint64_t run_start_us_ = 0;     // where the run of 1 ms delays began, 0 for none
  bool activity_ = false;         // something came or went since the last delay
  uint64_t behind_until_us_ = 0;  // the host slept to here: the grid may lag until then
  uint64_t pending_at_us_ = 0;    // what woke it then is not handed over yet
  bool input_ended_ = false;      // as input_ended() last said
  int input_fd_ = -1;             // watch_input's descriptor, or -1
  bool input_seen_ = false;       // it has something: not watched again until the next delay
  std::vector<pollfd> fds_;
};

}  // namespace pc
