// The master 8259 as the tool uses it: the mask register at 0x21, the
// non-specific end of interrupt at 0x20, one in-service flag. It alone
// decides which raised line reaches the CPU and through which vector.
#pragma once

#include <cstdint>

namespace pc {

class Pic8259 {
 public:
  static constexpr uint16_t kCommandPort = 0x20, kMaskPort = 0x21;
  // As a PC BIOS leaves it: timer, keyboard, cascade and disk unmasked,
  // the serial lines (IRQ 3 and 4) masked until a program opens them.
  static constexpr uint8_t kBiosMask = 0xB8;
  // The BIOS programs the master's inputs 0 to 7 onto vectors 8 to 15.
  static constexpr int kVectorBase = 0x08;
  // Commands at 0x20 that end an interrupt: the non-specific EOI, and the
  // specific one with the line's number in its low three bits.
  static constexpr uint8_t kNonSpecificEoi = 0x20, kSpecificEoi = 0x60;

  static bool claims(uint16_t port) { return port == kCommandPort || port == kMaskPort; }
  uint8_t read(uint16_t port) const { return port == kMaskPort ? mask_ : 0; }
  void write(uint16_t port, uint8_t value) {
    if (port == kMaskPort) {
      mask_ = value;
    } else if (value == kNonSpecificEoi || (value & 0xF8) == kSpecificEoi) {
      in_service_ = false;
    }
  }

  // The line the CPU is interrupted for, given the raised inputs (bit n for
  // IRQ n): the lowest-numbered one that is unmasked, as the fixed priority
  // of a PC has it, and none while one is still in service. -1 for none.
  int next_irq(uint8_t raised) const {
    if (in_service_) return -1;
    uint8_t live = static_cast<uint8_t>(raised & ~mask_);
    for (int irq = 0; irq < 8; ++irq)
      if (live & (1u << irq)) return irq;
    return -1;
  }
  // The CPU takes the interrupt: it is in service until the EOI.
  void acknowledge() { in_service_ = true; }
  static int vector_of(int irq) { return kVectorBase + irq; }

  bool in_service() const { return in_service_; }
  uint8_t mask() const { return mask_; }

 private:
  uint8_t mask_ = kBiosMask;
  bool in_service_ = false;
};

}  // namespace pc
