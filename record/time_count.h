// Where a run's time goes, by what the protocol code marked while it
// passed: the kinds, what they came to, and the count under way.
#pragma once

#include <cstdint>

enum class Spent {
  rest,    // identification, switches, replies: all that no mark names
  pacing,  // the pause before a command character
  quiet,   // an exchange waiting out its quiet time behind the reply
  erase,   // waiting for the target to erase a block
  data,    // a block's bytes going out
  flow,    // the look for the target's flow byte
  retry,   // anything in an attempt after a block's first
};
inline constexpr int kSpentKinds = 7;

struct TimeSpent {
  uint64_t total_us;
  uint64_t in[kSpentKinds];  // by Spent
  uint64_t data_line_us;     // the data's bytes at their frame bits and speed
  int64_t data_bytes;
  uint64_t quick_saving_us;
};

struct TimeCount {
  bool counting = false;
  bool ended = false;
  Spent marked = Spent::rest;
  int retries = 0;            // attempts after a block's first under way
  uint64_t since_us = 0;      // when the stretch under way began
  uint64_t start_us = 0;
  double data_line_us = 0;    // summed per block: speeds may differ
  TimeSpent spent{};
};
