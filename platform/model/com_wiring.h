// How the stand-in PC's four serial ports are wired: the UART's address and
// the 8259 input its interrupt line drives. The vector follows from the
// input (the 8259 decides it).
//
// The tool keeps a table of its own (serial/port_table.h) on purpose: that
// one is what the tool believes about a PC, this one is the PC. The two
// must agree, and a test holds them side by side.
#pragma once

#include <cstdint>

namespace pc {

struct ComWiring {
  uint16_t base;  // UART registers at base + 0 to base + 7
  int irq;        // 8259 input
};

inline constexpr int kComUnits = 4;
// By COM number; row 0 is no port.
inline constexpr ComWiring kComWiring[kComUnits + 1] = {
    {0, -1}, {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3},
};

}  // namespace pc
