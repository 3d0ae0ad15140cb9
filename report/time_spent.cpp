#include "report/time_spent.h"

#include "line/frame.h"
#include "platform/run_clock.h"
#include "record/run_state.h"

namespace {

TimeCount& count = run_state.time_count;

// The stretch up to now, into `what` (a retry's time into the retries).
uint64_t close_stretch(Spent what) {
  const uint64_t now = pc::run_clock_us();
  const uint64_t length = now > count.since_us ? now - count.since_us : 0;
  count.spent.in[static_cast<int>(count.retries > 0 ? Spent::retry : what)] += length;
  count.since_us = now;
  return length;
}

bool live() { return count.counting && !count.ended; }

}  // namespace

void time_count_begin() {
  count.counting = true;
  count.ended = false;
  count.marked = Spent::rest;
  count.retries = 0;
  count.data_line_us = 0;
  count.spent = TimeSpent{};
  count.start_us = count.since_us = pc::run_clock_us();
}

bool time_counted() { return live(); }

Spent time_on(Spent what) {
  const Spent before = count.marked;
  if (!live()) return before;
  close_stretch(count.marked);
  count.marked = what;
  return before;
}

void time_mark() {
  if (live()) close_stretch(count.marked);
}

uint64_t time_past(Spent what) { return live() ? close_stretch(what) : 0; }

uint64_t time_now_us() { return live() ? pc::run_clock_us() : 0; }

RetryTime::RetryTime(bool again) : again_(again && live()) {
  if (!again_) return;
  close_stretch(count.marked);
  ++count.retries;
}

RetryTime::~RetryTime() {
  if (!again_ || !live()) return;
  close_stretch(count.marked);
  --count.retries;
}

void time_data_bytes(int32_t bytes, int32_t rate) {
  if (!live() || count.retries > 0 || bytes <= 0 || rate <= 0) return;
  count.spent.data_bytes += bytes;
  count.data_line_us += double(bytes) * line::kBitsPerByte * 1e6 / rate;
}

void time_quick_would_save(uint64_t us) {
  if (live()) count.spent.quick_saving_us += us;
}

const TimeSpent& time_count_end() {
  if (!live()) return count.spent;
  close_stretch(count.marked);
  count.ended = true;
  count.spent.total_us = count.since_us - count.start_us;
  // The data phase is its line time and what the flow looks added to it;
  // a line that takes bytes faster than their line time (a buffer) shows
  // only what it took.
  const uint64_t* in = count.spent.in;
  const uint64_t phase = in[static_cast<int>(Spent::data)] + in[static_cast<int>(Spent::flow)];
  const auto line = static_cast<uint64_t>(count.data_line_us + 0.5);
  count.spent.data_line_us = line < phase ? line : phase;
  return count.spent;
}
