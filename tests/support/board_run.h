// Whole-program runs against the simulated board on COM1, in a folder of
// their own that holds the files they load, and the texts such a run is
// expected to leave: what crosses the line for each command, the target
// description as the tool prints it, CRCs from zlib.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "board/board_state.h"
#include "board/profiles.h"
#include "tests/support/monitor_script.h"  // zlib_crc
#include "tests/support/run_main.h"
#include "tests/support/temp_dir.h"

namespace test {

class BoardRun {
 public:
  // `board` as sim:// names it without the scheme: "tarvo11?no-flow",
  // wired to COM`unit`.
  explicit BoardRun(std::string board, int unit = 1);

  // Each run has `variable` set to `value` in its environment.
  void set_env(const std::string& variable, const std::string& value) { setup_.env.push_back({variable, value}); }
  // Writes `bytes` to the file `name` in the run's folder.
  void put(const std::string& name, const std::string& bytes) const;
  RunResult run(std::vector<std::string> args, std::vector<pc::KeyEvent> keys = {}) const;
  // The same with `input` piped into standard input, the pipe held open
  // `open_ms` after it.
  RunResult run_with_input(std::vector<std::string> args, std::string input, std::vector<pc::KeyEvent> keys = {},
                           unsigned open_ms = 0) const;
  // Where the file `name` of the run's folder is.
  std::string path(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_{"board-run"};
  RunSetup setup_;
};

// `rom` as rom.bin into `board` (as BoardRun names it) with -l, in the
// faithful mode or the quick one (VANTREL_QUICK=1).
RunResult run_rom(const std::string& board, const std::string& rom, bool quick);

// `size` bytes of a file image that holds every byte value and has no run
// of 0xFF, which would pass for erased flash.
std::string image_bytes(size_t size, uint32_t seed = 1);

// A 32-bit value as "%#lx" shows it: "0x1008fe00", "0".
std::string hex(uint32_t value);

// What crosses the line for each command, byte for byte.
std::string wake_bytes(int attempts);        // "\n\n\n\n\n\ni" and "\n", per attempt
std::string switch_bytes(int32_t rate);      // "\ndev tty0 N 8N1\n" and "i \n"
std::string erase_bytes(uint32_t address);   // "\nE 0x...\n\n\n"
std::string load_bytes(uint32_t address, int32_t length);  // "\nL 0x... N\n"

// What a good load of `bytes` to `address` says on standard output, in
// blocks of `block_size`: the announcement, and for each block its erase
// (unless the run erased it before) and its CRC.
std::string loaded_text(const std::string& name, uint32_t address, const std::string& bytes,
                        uint32_t block_size = 0x8000, const std::set<uint32_t>& erased_before = {});
// The progress of a load of `size` bytes on standard error.
std::string progress_text(size_t size);

// The description print_target_info shows for a board that reported its
// profile, with the load speed the tool settled on.
std::string shown_description(const board::BoardProfile& profile, int32_t load_baud);
const board::BoardProfile& profile(const std::string& name);

// The speeds the board took, in order, without their times.
std::vector<int32_t> board_speeds(const board::BoardState& state);
// The board's flash from `address` on, `size` bytes.
std::string flash_text(const board::BoardState& state, uint32_t address, size_t size);
// "" when the flash holds `bytes` from `address` on; else where it first
// differs and what it holds there.
std::string flash_mismatch(const board::BoardState& state, uint32_t address, const std::string& bytes);
// The arguments of a case, for messages.
std::string label(const std::vector<std::string>& args);

// Whether the board's flash holds the old image from `address` to `end`.
bool holds_old_image(const board::BoardState& state, uint32_t address, uint32_t end);

}  // namespace test
