#include "report/run_error.h"

#include "record/run_state.h"

void note_run_error(RunError cause) {
  RunError& first = run_state.run_error.cause;
  if (first == RunError::none) first = cause;
}

RunError run_error() { return run_state.run_error.cause; }

const char* run_error_name(RunError cause) {
  switch (cause) {
    case RunError::none:
      return nullptr;
    case RunError::usage:
      return "usage";
    case RunError::no_line:
      return "no_line";
    case RunError::no_target:
      return "no_target";
    case RunError::line_gone:
      return "line_gone";
    case RunError::switch_refused:
      return "switch_refused";
    case RunError::erase_failed:
      return "erase_failed";
    case RunError::load_refused:
      return "load_refused";
    case RunError::crc_differs:
      return "crc_differs";
    case RunError::no_crc:
      return "no_crc";
    case RunError::file_unreadable:
      return "file_unreadable";
    case RunError::file_refused:
      return "file_refused";
    case RunError::log_incomplete:
      return "log_incomplete";
    case RunError::user_abort:
      return "user_abort";
    case RunError::no_file:
      return "no_file";
  }
  return nullptr;
}
