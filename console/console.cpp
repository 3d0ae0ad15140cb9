/*
 * Keyboard waits and sleeps both spend time in pc::kStepUs steps through pc::delay; screen output
 * is flushed on every call.
 */
#include "console/console.h"

#include <cstdio>

#include "platform/pc.h"
#include "record/target_info.h"
#include "serial/wait_product.h"

int key_wait(Device* device, int16_t count) {
  int32_t budget = wait_product(device->target, count);
  for (;;) {
    if (pc::kbhit()) return pc::getch();
    // A budget of zero or less still gets one look at the keyboard, without sleeping.
    if (budget <= 0) return -1;
    pc::delay(1);
    budget -= pc::kStepUs;
    if (budget == 0) return -1;
  }
}

int console_write(Device*, const char* bytes, int16_t length) {
  if (length > 0) std::fwrite(bytes, 1, static_cast<size_t>(length), stderr);
  std::fflush(stderr);
  return 0;
}

void sleep_us(int32_t microseconds) {
  // Rounds up, so 1 µs still sleeps one step; 64 bits keep the sum from overflowing near
  // INT32_MAX.
  int32_t ms = static_cast<int32_t>((int64_t{microseconds} + pc::kStepUs - 1) / pc::kStepUs);
  pc::delay(static_cast<uint16_t>(ms));
}
