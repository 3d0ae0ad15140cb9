#include "console/terminal.h"

#include <algorithm>
#include <cstdio>

#include "console/console.h"
#include "console/key_loop.h"
#include "platform/pc.h"
#include "record/target_info.h"
#include "serial/com_port.h"
#include "serial/line_loss.h"

namespace {

// Passes of quiet line after the keyboard's input has ended (a pipe, a
// file) that end the terminal mode as ALT-X would: one second.
constexpr int32_t kQuietAfterInput = 1000;
// Passes between tries to have a line that has gone back: a quarter
// second at first. A line that goes again within kStayedUp of coming back
// (a server that turns every client away) is tried half as often each
// time, down to once every kBackAtMost, so that it is not told of four
// times a second.
constexpr int32_t kBackEvery = 250;
constexpr int32_t kBackAtMost = 8000;
constexpr int32_t kStayedUp = 2000;

// Terminal mode outlives its line: a line that goes is waited for here,
// rather than ending the run, for as long as the terminal runs.
struct HoldOnLoss {
  bool before = com_hold_on_loss(true);
  ~HoldOnLoss() { com_hold_on_loss(before); }
};

void say(Device* device, const char* what) {
  char text[160];
  int n = std::snprintf(text, sizeof text, "\n[%s %s]\n", device->target->device_name, what);
  if (n > 0) console_write(device, text, static_cast<int16_t>(n < static_cast<int>(sizeof text) ? n : sizeof text - 1));
}

}  // namespace

int terminal(Device* device, int16_t count) {
  int32_t limit = idle_limit(device, count);
  bool alt = false;
  int32_t quiet = 0;  // passes since the input ended or the last byte came, whichever is later
  HoldOnLoss hold;
  int32_t back_in = -1;  // passes to the next try for a line that has gone; -1 while it is live
  int32_t back_every = kBackEvery;
  int32_t up_for = kStayedUp;  // passes since the line last came back, up to kStayedUp
  std::fputs("\nHit ALT-X to exit!\n", stderr);
  std::fflush(stderr);
  for (int32_t idle = limit; idle != 0;) {
    if (back_in < 0 && up_for < kStayedUp) ++up_for;
    if (back_in < 0 && com_line_gone(device)) {
      say(device, "has gone: waiting for it to come back (ALT-X leaves)");
      back_every = up_for < kStayedUp ? std::min(back_every * 2, kBackAtMost) : kBackEvery;
      back_in = up_for < kStayedUp ? back_every : 0;
    }
    if (back_in >= 0 && back_in-- == 0) {
      back_in = back_every;
      if (com_line_back(device)) {
        say(device, "is back");
        back_in = -1;
        up_for = 0;
      }
    }
    int byte = com_getc(device, 0);
    if (byte != -1) {
      char c = static_cast<char>(byte);
      console_write(device, &c, 1);
      idle = limit;
      quiet = 0;
    }
    int key = key_wait(device, 0);
    if (key == -1 && pc::input_ended() && quiet++ == kQuietAfterInput) {
      // A pipe or a file can never type ALT-X: once it has ended, leave as
      // after one when the line has been quiet a while, so that the answer
      // to what was piped in still shows.
      return 0;
    }
    if (key != -1) {
      if (alt) {
        alt = false;
        if (key == kAltX) return 0;
      } else if (key == 0) {
        alt = true;
      } else if (back_in < 0) {  // a key for a line that has gone goes nowhere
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
