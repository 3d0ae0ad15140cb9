#include "board/description.h"

#include "board/hex8.h"

namespace board {
namespace {

std::string kilo(uint32_t bytes) { return std::to_string(bytes / 1024) + "K"; }

// The value padded with letters to kLongValue characters: no blanks at the
// end, no commas, nothing that reads as a key.
std::string lengthened(std::string value) {
  value += ' ';
  for (size_t i = 0; value.size() < kLongValue; ++i) value += static_cast<char>('a' + i % 26);
  return value;
}

}  // namespace

std::string load_rate_list(const BoardProfile& p) {
  // Appended piece by piece: GCC 12 sees a false overlap in a
  // literal + std::string built inside the loop (-Wrestrict).
  std::string rates;
  for (int32_t r : p.load_rates) {
    if (!rates.empty()) rates += ',';
    rates += std::to_string(r);
  }
  return rates;
}

std::string describe_board(const BoardProfile& p, const Faults& f) {
  auto text = [&](const char* v) {
    return (f.long_values ? lengthened(v) : std::string(v)) + (f.control_bytes ? kControlBytes : "");
  };
  // A NUL ahead of each part: a reader that stops at the first one sees
  // neither the name nor the flash.
  const std::string nul = f.nul_in_reply ? std::string(1, '\0') : "";
  // What it says of its flash, which two knobs change.
  const uint32_t load_address = f.load_address >= 0 ? static_cast<uint32_t>(f.load_address) : p.load_address;
  const std::string block_size = f.block_size_k > 0 ? std::to_string(f.block_size_k) + "K" : kilo(p.block_size);
  std::string d;
  d += nul + "Target: " + text(p.name) + "\n";
  d += "Manufacturer: " + text(p.manufacturer) + "\n";
  d += "Baud-Rate: " + std::to_string(p.command_baud) + "\n";
  d += "Load-Rate: " + load_rate_list(p) + "\n";
  d += nul + "ROM:\n";
  d += "  Manufacturer: " + text(p.chip_maker) + "\n";
  d += "  Type: " + text(p.chip) + "\n";
  d += "  Load-Address: " + hex8(load_address) + "\n";
  d += "  Size: " + kilo(p.flash_size) + "\n";
  d += "  Chip-Size: " + kilo(p.chip_size) + "\n";
  d += "  Block-Size: " + block_size + "\n";
  return d;
}

}  // namespace board
