// The master 8259 as the tool uses it: the mask register at 0x21, the
// non-specific end of interrupt at 0x20, one in-service flag.
#pragma once

#include <cstdint>

namespace pc {

class Pic8259 {
 public:
  // As a PC BIOS leaves it: timer, keyboard, cascade and disk unmasked,
  // the serial lines (IRQ 3 and 4) masked until a program opens them.
  static constexpr uint8_t kBiosMask = 0xB8;

  uint8_t read(uint16_t port) const { return port == 0x21 ? mask_ : 0; }
  void write(uint16_t port, uint8_t value) {
    if (port == 0x21) {
      mask_ = value;
    } else if (value == 0x20 || (value & 0xF8) == 0x60) {
      in_service_ = false;  // non-specific or specific EOI
    }
  }

  bool masked(int irq) const { return mask_ & (1u << irq); }
  bool in_service() const { return in_service_; }
  void begin_service() { in_service_ = true; }
  uint8_t mask() const { return mask_; }

 private:
  uint8_t mask_ = kBiosMask;
  bool in_service_ = false;
};

}  // namespace pc
