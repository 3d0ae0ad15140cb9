// Everything the tool keeps of one run beside the target's record, the
// device and the driver's ring, in one place: each part as the code that
// works on it keeps it.
#pragma once

#include <cstdint>

#include "record/event_stream.h"
#include "record/flash_claims.h"
#include "record/quick_learned.h"
#include "record/resume.h"
#include "record/run_error_cause.h"
#include "record/time_count.h"

// The quick mode would have ended the last exchange of a faithful run on
// the prompt: the next one's first character would go without a pause.
struct QuickSavingNote {
  bool monitor_waits = false;
};

// The run keeps a note of its load speed for the line: only a run that
// noted it notes its blocks.
struct LeftSpeedNote {
  bool noted = false;
};

// Whether the receipt was asked for, and whether the exchanges were quick.
struct ReceiptAsked {
  bool asked = false;
  bool quick = false;
};

// Terminal mode holds on when the line goes.
struct LineHold {
  bool held = false;
};

// Which traffic logs have been said to fail, so that each is said once.
struct LogsSaid {
  bool rx = false;
  bool tx = false;
};

// What the divisor latch gave when last set or read (0: none).
struct LatchSeen {
  int32_t rate = 0;
};

struct RunState {
  FlashMap flash_map;            // protocol/flash_map
  QuickLearned quick_learned;    // protocol/quick_exchange
  QuickSavingNote quick_saving;  // protocol/quick_saving
  LeftSpeedNote left_speed;      // protocol/left_speed
  Resume resume;                 // protocol/loaded_before
  FirstError run_error;          // report/run_error
  EventStream events;            // report/events
  ReceiptAsked receipt;          // report/time_receipt
  TimeCount time_count;          // report/time_spent
  LineHold line_loss;            // serial/line_loss
  LogsSaid traffic_logs;         // serial/traffic_log
  LatchSeen baud;                // serial/baud_rate
};

extern RunState run_state;
