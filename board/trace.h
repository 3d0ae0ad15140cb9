// Every byte that crossed the board's end of the line, with its time, as a
// text file for looking at a run afterwards: one line a byte,
//   TIME_US r XX   a byte the board received; TIME_US is when its last bit came in
//   TIME_US s XX   a byte the board sent; TIME_US is when it started on the wire
// in the order of their times (XX in hexadecimal, as the board heard or
// sent it). The times are the board's clock in microseconds.
#pragma once

#include <string>

#include "board/board_state.h"

namespace board {

// Whether `path` can be written, creating it if it is not there.
bool check_trace_path(const std::string& path, std::string* err);
// Writes the trace of `state` to `path`, replacing what it held.
bool write_trace(const std::string& path, const BoardState& state, std::string* err);

}  // namespace board
