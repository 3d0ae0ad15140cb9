// What quick exchanges (VANTREL_QUICK=1) would have saved of a faithful
// exchange, for the receipt: the pause before a command character that the
// quick mode sends as soon as the one before has been echoed, and the quiet
// wait behind a reply it would have seen end, beyond its short guard.
// Watches nothing unless time is counted.
#pragma once

#include <cstdint>

class QuickSaving {
 public:
  explicit QuickSaving(const char* command);
  // The pause before the next command character is over: it goes out.
  void paused();
  // A reply byte came.
  void heard(int byte);
  // The exchange is over, after a quiet wait of `quiet_us` (0: none).
  void ended(uint64_t quiet_us, const char* reply, int stored);

 private:
  bool watching_;
  bool quick_ = false;    // the prompt was known as the exchange began
  const char* command_;
  int sent_ = 0;
  int echoed_ = 0;        // of the characters sent, seen echoed in order
  bool pending_ = false;  // a pause the quick mode would have skipped, until what it was worth is seen
  uint64_t pacing_saved_ = 0;
  uint64_t written_us_ = 0;
  int64_t echo_us_ = 0;   // how long an echo takes at the port's speed, and a step
  int64_t echo_steps_us_ = 0;  // that echo in whole steps of a wait
  bool fresh_ = false;      // no byte heard yet since the last character went
  bool late_echo_ = false;  // the first byte behind it was not its echo
  int64_t deduct_us_ = 0;   // of the pending pause, what the quick mode still waits
  int32_t rate_ = 0;
};
