// What a test types: raw terminal bytes at given virtual times, decoded as
// the terminal's are, and Ctrl-Breaks; handed to the machine with
// pc::sim::set_keyboard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/keyboard.h"

namespace pc {

struct KeyEvent {
  uint64_t at_us = 0;
  std::string bytes;     // as a terminal sends them: "a", "\x1bx" (ALT-X)
  bool ctrl_break = false;
  bool end_of_input = false;  // the input ends here (a pipe that closes)
};
std::unique_ptr<Keyboard> make_scripted_keyboard(std::vector<KeyEvent> script);

}  // namespace pc
