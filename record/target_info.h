// The one record of what the tool knows during a run: the settings from the
// command line and the environment, the time base of all waits, and the
// target's description as identification fills it in.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr int kTextField = 80;  // 79 characters and the NUL

// The host's speed while the target is woken and describes itself: the run
// sets it before identification, and trying the target's load rates
// leaves the host there again.
inline constexpr int32_t kIdentifyBaud = 19200;

// What reply_timeout holds outside an exchange, in microseconds: a wait
// factor counts seconds.
inline constexpr int32_t kStandingReplyTimeout = 1000000;

struct TargetInfo {
  const char* device_name;  // not owned: the default, DOWNLOAD or -d's argument
  int32_t reply_timeout;    // microseconds
  int16_t verbosity;
  FILE* rx_log;  // "i.log"
  FILE* tx_log;  // "o.log"
  char target_name[kTextField];
  char manufacturer[kTextField];
  int32_t load_address;
  int32_t command_baud;
  int32_t load_baud;
  char flash_manufacturer[kTextField];
  char chip_name[kTextField];
  int32_t chip_size;
  int32_t memory_size;
  int32_t block_size;
};

extern TargetInfo target_info;
