// Where COM1 to COM4 sit on the PC: UART address, interrupt vector and the
// line's bit in the 8259 mask.
//
// This is the tool's own knowledge of a PC, as a DOS program carries it;
// the stand-in PC keeps its wiring apart (platform/com_wiring.h) on purpose,
// so that the tool never reads the model it runs on. A test holds the two
// side by side. The tool computes rates from the UART's crystal, 1843200
// Hz; the model counts in its divisor's unit, 115200 (the crystal / 16).
#pragma once

#include <cstdint>

struct PortEntry {
  uint16_t io_base;
  uint16_t vector;
  uint16_t irq_mask;  // low byte only
};

extern const PortEntry port_table[5];  // by COM number; row 0 is no port

// 8250 registers, as offsets from io_base.
enum : uint16_t {
  kRbr = 0, kThr = 0, kDll = 0,
  kIer = 1, kDlm = 1,
  kLcr = 3,
  kMcr = 4,
  kLsr = 5,
};
inline constexpr uint8_t kLsrThre = 0x20;
inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrOut2 = 0x08;
inline constexpr uint8_t kLcrDlab = 0x80;
inline constexpr uint8_t kIerRxData = 0x01;

// The master 8259.
inline constexpr uint16_t kPicCommand = 0x20;
inline constexpr uint16_t kPicMask = 0x21;
inline constexpr uint8_t kPicEoi = 0x20;
