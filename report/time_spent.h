// Where a run's time goes, counted only when the receipt is asked for: the
// protocol code marks what it is doing at a few points, and each stretch of
// the machine's time falls to what was marked while it passed, so that
// every microsecond from the start to the end falls to exactly one kind.
// Without the receipt nothing is counted and the clock is never read.
#pragma once

#include <cstdint>

#include "record/time_count.h"

// Starts the count, at the start of a run.
void time_count_begin();
// Whether time is counted (from the start until the count ends).
bool time_counted();

// Ends the stretch under way, which falls to what was marked, and marks
// `what`; returns what was marked before.
Spent time_on(Spent what);
// Ends the stretch under way; it falls to what is marked.
void time_mark();
// Ends the stretch under way as `what`, whatever is marked, and returns
// its length in µs: a wait that turns out to have been a quiet one.
uint64_t time_past(Spent what);
// The machine's time, when counted (else 0).
uint64_t time_now_us();

// What the enclosed code does, for as long as it runs.
class TimeOn {
 public:
  explicit TimeOn(Spent what) : before_(time_on(what)) {}
  ~TimeOn() { time_on(before_); }
  TimeOn(const TimeOn&) = delete;
  TimeOn& operator=(const TimeOn&) = delete;

 private:
  Spent before_;
};

// An attempt at a block: when it is not the block's first (`again`), all
// of its time falls to the retries.
class RetryTime {
 public:
  explicit RetryTime(bool again);
  ~RetryTime();
  RetryTime(const RetryTime&) = delete;
  RetryTime& operator=(const RetryTime&) = delete;

 private:
  bool again_;
};

// `bytes` of a file's data went out at `rate` bit/s (outside retries: a
// retry's bytes are the retry's).
void time_data_bytes(int32_t bytes, int32_t rate);
// Quick exchanges would have saved `us` here.
void time_quick_would_save(uint64_t us);

// Ends the count at its first call and gives it; later calls give the same.
const TimeSpent& time_count_end();
