#include "console/terminal.h"

#include <cstdio>

#include "app/target_info.h"
#include "console/console.h"
#include "serial/com_port.h"

namespace {

constexpr int kAltX = 0x2D;  // scan code of X: ALT-X is 0, then this

// Idle passes of about 1 ms each; a negative limit means none.
int32_t idle_limit(Device* device, int16_t count) {
  return wait_product(device->target, count) / 1000;
}

}  // namespace

int terminal(Device* device, int16_t count) {
  int32_t limit = idle_limit(device, count);
  bool alt = false;
  std::fputs("\nHit ALT-X to exit!\n", stderr);
  std::fflush(stderr);
  for (int32_t idle = limit; idle != 0;) {
    int byte = com_getc(device, 0);
    if (byte != -1) {
      char c = static_cast<char>(byte);
      console_write(device, &c, 1);
      idle = limit;
    }
    int key = key_wait(device, 0);
    if (key != -1) {
      if (alt) {
        alt = false;
        if (key == kAltX) return 0;
      } else if (key == 0) {
        alt = true;
      } else {
        char c = static_cast<char>(key);
        com_write(device, &c, 1);
      }
      idle = limit;
    }
    sleep_us(1000);
    if (idle >= 0) --idle;
  }
  return 0;
}

int console_test(Device* device, int16_t count) {
  int32_t limit = idle_limit(device, count);
  bool alt = false;
  static const char kPrompt[] = "\nPress ALT-X or q to exit.\n";
  console_write(device, kPrompt, sizeof kPrompt - 1);
  for (int32_t idle = limit; idle != 0; --idle) {
    int key = key_wait(device, 0);
    if (key != -1) {
      if (alt) {
        alt = false;
        if (key == kAltX) break;
      } else if (key == 0) {
        alt = true;
      } else if (key == 'q' || key == 'Q') {
        break;
      } else if (key >= 0x20 && key <= 0x7E) {
        char c = static_cast<char>(key);
        console_write(device, &c, 1);
      } else {
        char text[8];
        int n = std::snprintf(text, sizeof text, "%#2.2x ", key);
        console_write(device, text, static_cast<int16_t>(n));
      }
      idle = limit;
    }
    sleep_us(1000);
  }
  if (device->unit != 0) com_close(device);
  return 0;
}
