// Runs the whole program in a forked child on the virtual clock, with
// in-process lines and a scripted keyboard, and gathers what it left:
// standard output and error, exit status, the traffic logs, what crossed
// each line and the state of the machine at the end.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/board_state.h"
#include "tests/harness/scripted_keyboard.h"
#include "tests/support/outcome.h"
#include "tests/support/wire_line.h"

namespace test {

struct LineSetup {
  int32_t speed = 38400;
  bool echo = false;
  std::vector<std::pair<uint64_t, std::string>> far_sends;  // (at µs, bytes)
};

struct RunSetup {
  std::vector<std::string> args;  // without the program name
  std::vector<std::pair<std::string, std::string>> env;
  std::map<int, LineSetup> lines;  // COM number -> line; others are absent
  // COM number -> a simulated board, as sim:// names it without the
  // scheme: "tarvo11", "tarvo11?wake-after=6&crlf".
  std::map<int, std::string> boards;
  std::vector<pc::KeyEvent> keys;
  // Standard input: these bytes through a pipe, or /dev/null when none;
  // its writer holds it open this long after them (real time), as a
  // producer that is slow to end.
  std::optional<std::string> input;
  unsigned input_open_ms = 0;
  uint64_t limit_us = 3600ull * 1000 * 1000;  // an hour of virtual time
  bool wait_as_host = false;  // the virtual clock waits as the host's does (pc::sim::wait_as_host)
  std::string dir;  // where to run; a new empty directory when empty
};

struct EndState {  // each COM port as the program left it
  bool present = false;  // a line was wired to it
  int ier = 0, mcr = 0, lcr = 0;
  int divisor = 0;  // the latch: the host's speed is 115200 / divisor
  bool vector_is_bios = true;
};

struct RunResult : Outcome {  // status: the exit status, or -1 when killed by a signal
  int signal = 0;
  bool has_ilog = false, has_olog = false;
  std::string ilog, olog;
  std::map<int, WireRecord> lines;
  std::map<int, board::BoardState> boards;  // each board as the run left it
  uint64_t port_accesses = 0;
  uint64_t end_us = 0;
  uint64_t waits = 0;  // of the virtual clock, that let time pass
  uint8_t pic_mask = 0;
  std::map<int, EndState> ports;  // empty when the program never reached its end
  std::string dir;
};

RunResult run_main(const RunSetup& setup);
// In a child, once its machine is set up: the tool's main with `args`
// (without the program name), then the program's end with its status.
[[noreturn]] void main_then_exit(std::vector<std::string> args);

// Shorthands for scripted keys.
pc::KeyEvent key_at(uint64_t at_ms, std::string bytes);
pc::KeyEvent break_at(uint64_t at_ms);
// Standard input ends here, as a pipe that closes.
pc::KeyEvent input_ends_at(uint64_t at_ms);
inline const std::string kAltX = "\x1bx";

std::string read_file(const std::string& path, bool* exists = nullptr);

}  // namespace test
