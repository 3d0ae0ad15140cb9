// The console keyboard behind kbhit/getch: the real terminal, a pipe, or
// keys typed in-process. Keys come out as PC codes: a character code 1 to
// 255, or 0 followed by a scan code for keys that have no character.
#pragma once

#include <cstdint>
#include <memory>

namespace pc {

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Is a key waiting at `now_us`? The first look may set the terminal up.
  virtual bool hit(uint64_t now_us) = 0;
  // The next key, or -1 when none is waiting.
  virtual int get(uint64_t now_us) = 0;

  // Real time: a descriptor to read keys in from while the machine waits,
  // so that typing never leaves it readable (and a wait never spins); -1
  // when there is none or nothing more will come (end of input).
  virtual int wait_fd() const { return -1; }
  // Reads in what `wait_fd` has to give; never blocks.
  virtual void pump(uint64_t /*now_us*/) {}

  // In-process keyboards: the next moment something is due (a key or a
  // break), or UINT64_MAX.
  virtual uint64_t next_event_us() const { return UINT64_MAX; }
  // A scripted Ctrl-Break that is due by `now_us`; taken once.
  virtual bool take_break(uint64_t /*now_us*/) { return false; }

  // True once an input that is no terminal has reached its end and every
  // key it gave has been taken: no key will ever come again.
  virtual bool ended(uint64_t /*now_us*/) { return false; }
};

// Standard input: a terminal in raw mode (no echo, Ctrl-C still a break,
// escape sequences mapped to PC codes), or any other input byte by byte.
std::unique_ptr<Keyboard> make_console_keyboard();

}  // namespace pc
