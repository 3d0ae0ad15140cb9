#include "console/console_loopback.h"

#include <cstdio>

#include "console/console.h"
#include "console/key_loop.h"
#include "platform/pc.h"
#include "serial/com_port.h"

int console_test(Device* device, int16_t count) {
  int32_t limit = idle_limit(device, count);
  bool alt = false;
  static const char kPrompt[] = "\nPress ALT-X or q to exit.\n";
  console_write(device, kPrompt, sizeof kPrompt - 1);
  for (int32_t idle = limit; idle != 0;) {
    int key = key_wait(device, 0);
    if (key == -1 && pc::input_ended()) break;  // no ALT-X or q can come any more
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
    // A negative limit is no limit: the count stays below zero rather than
    // run down towards the end of its range.
    if (idle >= 0) --idle;
  }
  if (device->unit != 0) com_close(device);
  return 0;
}
