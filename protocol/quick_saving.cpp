#include "protocol/quick_saving.h"

#include "line/frame.h"
#include "platform/pc.h"
#include "protocol/exchange.h"
#include "protocol/quick_exchange.h"
#include "record/run_state.h"
#include "report/time_spent.h"
#include "serial/baud_rate.h"

QuickSaving::QuickSaving(const char* command) : watching_(time_counted()), command_(command) {
  if (!watching_) return;
  quick_ = quick_knows_prompt();
  if (!quick_) return;
  rate_ = com_baud_seen();
  // A character out and its echo back, and a step of the wait.
  if (rate_ > 0) echo_us_ = int64_t{2} * line::kBitsPerByte * 1'000'000 / rate_;
  echo_steps_us_ = (echo_us_ + pc::kStepUs - 1) / pc::kStepUs * pc::kStepUs;
  if (echo_steps_us_ == 0) echo_steps_us_ = pc::kStepUs;
  echo_us_ += pc::kStepUs;
}

void QuickSaving::paused() {
  if (!watching_) return;
  // The quick mode sends a character as soon as the one before has been
  // echoed, and the first one at once behind an answer that ended on the
  // prompt.
  if (quick_ && (sent_ > 0 || run_state.quick_saving.monitor_waits)) {
    pending_ = true;
    written_us_ = time_now_us();
    // Where something else came before the last echo, the quick mode
    // still waits for that echo, in whole steps.
    deduct_us_ = sent_ > 0 && late_echo_ ? echo_steps_us_ : 0;
  }
  fresh_ = true;
  ++sent_;
}

void QuickSaving::heard(int byte) {
  if (!watching_) return;
  const bool echo = echoed_ < sent_ && byte == static_cast<uint8_t>(command_[echoed_]);
  if (echo) ++echoed_;
  if (fresh_) late_echo_ = !(echo && echoed_ == sent_);
  fresh_ = false;
  if (!pending_) return;
  pending_ = false;
  // Sent a pause earlier, the character is answered as much earlier,
  // unless the monitor was busy (erasing) through the pause: what it
  // says then comes no sooner.
  const int64_t waited = static_cast<int64_t>(time_now_us() - written_us_);
  const int64_t busy = waited > echo_us_ ? waited - echo_us_ : 0;
  const int64_t saved = kCharPause - busy - deduct_us_;
  if (saved > 0) pacing_saved_ += static_cast<uint64_t>(saved);
}

void QuickSaving::ended(uint64_t quiet_us, const char* reply, int stored) {
  if (!watching_) return;
  if (!quick_) {
    quick_learn(reply, stored);
    run_state.quick_saving.monitor_waits = false;
    return;
  }
  // A monitor that does not echo every character leaves the quick mode
  // pausing as the faithful one does, and waiting out the quiet.
  const bool ends = quick_would_end(command_, reply, stored);
  if (ends) {
    time_quick_would_save(pacing_saved_);
    const auto guard = static_cast<uint64_t>(quick_guard_us(rate_));
    if (quiet_us > guard) time_quick_would_save(quiet_us - guard);
  }
  run_state.quick_saving.monitor_waits = ends && !quick_load_command(command_);
}
