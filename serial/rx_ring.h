// The receive ring and the driver's other static state. The interrupt
// handler alone advances head, com_getc alone advances tail; both are
// reset only while the port cannot interrupt.
#pragma once

#include <cstdint>

#include "platform/pc.h"

inline constexpr int16_t kRingSize = 2048;

struct RxRing {
  uint8_t data[kRingSize];
  int16_t head;  // where the next received byte goes
  int16_t tail;  // the next byte to hand out
  int16_t active_unit;      // COM number of the open port, 0 when none
  pc::Isr saved_vector;     // the port's vector before com_open
};

extern RxRing rx_ring;
