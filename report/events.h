// The run's events for a program to read, asked for with
// VANTREL_EVENTS=PATH (a file) or fd:N (a descriptor open on start): one
// JSON object a line, flushed as written. Without the variable nothing is
// written and nothing else changes.
#pragma once

#include <cstdint>

#include "record/block_report.h"
#include "record/target_info.h"
#include "report/run_error.h"

// Opens the stream the variable names, once, at the start of a run;
// a stream that cannot be opened is said on standard error.
void events_open();
// Whether a stream is open.
bool events_wanted();

void event_start(const char* line_name, bool quick);
void event_target(const TargetInfo* info);
// A file about to be burned: its bytes' SHA-256.
void event_file(const char* name, uint32_t address, int32_t size, const uint8_t* bytes);
void event_switch(int32_t rate, bool accepted);
// Times in milliseconds; attempts counts the first one too.
struct BlockTimes {
  uint32_t erase_ms, load_ms, wait_ms;
  int attempts;
};
// The block's times, rounded to whole milliseconds.
BlockTimes block_times(const BlockReport& block, int attempts);
void event_block(const BlockReport& block, const BlockTimes& times);
// A block that failed with `cause` is tried again: attempt `attempt` of
// `attempts`.
void event_retry(uint32_t address, int32_t length, RunError cause, int attempt, int attempts);
// A block the target confirmed in an earlier, broken run: not loaded again.
void event_resume(uint32_t address, int32_t length);
// The run's end: its status, the cause where it is 1, and the receipt.
void event_end(int status);
