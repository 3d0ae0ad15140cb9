#include "report/time_spent.h"

#include "line/frame.h"
#include "platform/run_clock.h"

namespace {

bool counting = false;
bool ended = false;
Spent marked = Spent::rest;
int retries = 0;            // attempts after a block's first under way
uint64_t since_us = 0;      // when the stretch under way began
uint64_t start_us = 0;
double data_line_us = 0;    // summed per block: speeds may differ
TimeSpent spent{};

// The stretch up to now, into `what` (a retry's time into the retries).
uint64_t close_stretch(Spent what) {
  const uint64_t now = pc::run_clock_us();
  const uint64_t length = now > since_us ? now - since_us : 0;
  spent.in[static_cast<int>(retries > 0 ? Spent::retry : what)] += length;
  since_us = now;
  return length;
}

bool live() { return counting && !ended; }

}  // namespace

void time_count_begin() {
  counting = true;
  ended = false;
  marked = Spent::rest;
  retries = 0;
  data_line_us = 0;
  spent = TimeSpent{};
  start_us = since_us = pc::run_clock_us();
}

bool time_counted() { return live(); }

Spent time_on(Spent what) {
  const Spent before = marked;
  if (!live()) return before;
  close_stretch(marked);
  marked = what;
  return before;
}

void time_mark() {
  if (live()) close_stretch(marked);
}

uint64_t time_past(Spent what) { return live() ? close_stretch(what) : 0; }

uint64_t time_now_us() { return live() ? pc::run_clock_us() : 0; }

RetryTime::RetryTime(bool again) : again_(again && live()) {
  if (!again_) return;
  close_stretch(marked);
  ++retries;
}

RetryTime::~RetryTime() {
  if (!again_ || !live()) return;
  close_stretch(marked);
  --retries;
}

void time_data_bytes(int32_t bytes, int32_t rate) {
  if (!live() || retries > 0 || bytes <= 0 || rate <= 0) return;
  spent.data_bytes += bytes;
  data_line_us += double(bytes) * line::kBitsPerByte * 1e6 / rate;
}

void time_quick_would_save(uint64_t us) {
  if (live()) spent.quick_saving_us += us;
}

const TimeSpent& time_count_end() {
  if (!live()) return spent;
  close_stretch(marked);
  ended = true;
  spent.total_us = since_us - start_us;
  // The data phase is its line time and what the flow looks added to it;
  // a line that takes bytes faster than their line time (a buffer) shows
  // only what it took.
  const uint64_t phase = spent.in[static_cast<int>(Spent::data)] + spent.in[static_cast<int>(Spent::flow)];
  const auto line = static_cast<uint64_t>(data_line_us + 0.5);
  spent.data_line_us = line < phase ? line : phase;
  return spent;
}
