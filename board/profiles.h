// The boards the simulator can be: the three the tool knows by name and
// one it does not, each with its monitor's speeds and its flash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace board {

struct BoardProfile {
  const char* name;          // what "Target:" says
  const char* manufacturer;
  int32_t command_baud;      // the speed it starts at
  std::vector<int32_t> load_rates;  // what "dev tty0" takes, as listed under "Load-Rate:"
  uint32_t flash_base;       // first address of the flash
  uint32_t flash_size;       // bytes, a whole number of blocks
  uint32_t chip_size;        // bytes of one chip
  uint32_t block_size;       // the erase unit, bytes
  const char* chip;          // the chip's type
  const char* chip_maker;
  uint32_t load_address;     // where a file goes when none is named
  uint64_t erase_us;         // how long erasing one block takes
};

// The profile called `name`, or null.
const BoardProfile* find_profile(const std::string& name);
// Every profile, in a fixed order.
const std::vector<BoardProfile>& profiles();
// "pewit16, tarvo11, ...": for messages that list the valid names.
std::string profile_names();

}  // namespace board
