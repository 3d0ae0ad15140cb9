#include "protocol/identify.h"

#include <cstdio>

#include "console/console.h"
#include "protocol/exchange.h"
#include "protocol/left_speed.h"
#include "protocol/parse_info.h"
#include "serial/com_port.h"

namespace {

constexpr int16_t kAttempts = 55;
constexpr int16_t kQuietAttempts = 4;  // without talk, the countdown starts after these
// Attempts at 19200, one with DTR dropped and one with it raised, before
// a board that an earlier run left at its load speed is asked back.
constexpr int16_t kAttemptsBeforeRecall = 2;
// Six line feeds clear whatever the monitor had half read; "i" and the
// exchange's line feed ask it to identify.
constexpr char kWake[] = "\n\n\n\n\n\ni";

const char* countdown_text(int16_t attempt) {
  if (attempt < kQuietAttempts) return ".";
  if (attempt <= 40) return "! Please power-on or reset...";
  if (attempt <= 50) return (attempt & 1) ? "! Please check your target and PC!" : "! Please power-on or reset...";
  return "! This looks really BAD! I give up!";
}

}  // namespace

int16_t identify_target(Device* device, int16_t talk) {
  bool shown = false;
  int16_t found = 0;
  for (int16_t attempt = 0; attempt < kAttempts; ++attempt) {
    com_set_dtr(device, attempt & 1);
    // Later attempts send the wake text more slowly, for a monitor that is
    // still coming up.
    for (const char* c = kWake; *c; ++c) {
      com_write(device, c, 1);
      sleep_us(int32_t{attempt} * 1000);
    }
    const char* reply = exchange(device, "\n", 1);
    if (reply[0] != '\0' && parse_target_info(device, reply) != 0) {
      found = 1;
      break;
    }
    if (attempt >= kQuietAttempts || talk) {
      std::printf("Checking target (%d)%-55s\r", kAttempts - 1 - attempt, countdown_text(attempt));
      std::fflush(stdout);
      shown = true;
    }
    if (attempt == kAttemptsBeforeRecall - 1) recall_from_load_speed(device);
  }
  if (shown) {
    std::printf("%79s\r", "");
    std::fflush(stdout);
  }
  return found;
}
