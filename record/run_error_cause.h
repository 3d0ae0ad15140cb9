// Why a run ended with status 1, for a program that reads its events: one
// cause from a fixed set, the first one met in the run.
#pragma once

enum class RunError {
  none,
  usage,            // the command line was refused, or the usage text asked for
  no_line,          // the line could not be opened or set to its first speed
  no_target,        // nothing answered the wake text
  line_gone,        // the line to the target went during the run
  switch_refused,   // the load speed (or the way back) was not had
  erase_failed,     // the target did not erase a block
  load_refused,     // the target answered a load command with an error
  crc_differs,      // the target's CRC is not ours
  no_crc,           // the target named no CRC after a block
  file_unreadable,  // a file could not be opened or read
  file_refused,     // a file's address, overlap or size
  log_incomplete,   // a traffic log does not hold all the traffic
  user_abort,       // Ctrl-C, Ctrl-Break or a signal
  no_file,          // no file to load: a run without one ends with 1, as ever
};

// The cause met first in the run; none until one is.
struct FirstError {
  RunError cause = RunError::none;
};
