// How the monitor writes a 32-bit address or CRC: "0x", then eight
// lowercase hexadecimal digits ("0x0001fffe").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace board {

inline std::string hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

}  // namespace board
