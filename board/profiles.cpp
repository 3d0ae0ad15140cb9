#include "board/profiles.h"

namespace board {

const std::vector<BoardProfile>& profiles() {
  static const std::vector<BoardProfile> all = {
      {"pewit16", "Kestrel Instruments", 19200, {19200}, 0x00000000, 128 * 1024, 128 * 1024,
       16 * 1024, "AT29C010A", "Atmel", 0x00004000, 20000},
      {"tarvo11", "Halvard Systems", 19200, {19200, 38400, 57600, 115200}, 0x10000000, 1024 * 1024,
       512 * 1024, 32 * 1024, "Am29LV400BB", "AMD", 0x10020000, 40000},
      {"tarvo44", "Halvard Systems", 19200, {19200, 38400}, 0x20000000, 512 * 1024, 512 * 1024,
       32 * 1024, "MX29LV400CB", "Macronix", 0x20010000, 40000},
      // Not in the tool's table: its speeds come from its own rate list,
      // of which the PC's UART cannot make the last.
      {"orvix9", "Orvix Embedded", 19200, {19200, 57600, 230400}, 0x08000000, 256 * 1024, 256 * 1024,
       8 * 1024, "SST39VF020", "SST", 0x08002000, 25000},
  };
  return all;
}

const BoardProfile* find_profile(const std::string& name) {
  for (const BoardProfile& p : profiles())
    if (name == p.name) return &p;
  return nullptr;
}

std::string profile_names() {
  std::string names;
  for (const BoardProfile& p : profiles()) {
    if (!names.empty()) names += ", ";
    names += p.name;
  }
  return names;
}

}  // namespace board
