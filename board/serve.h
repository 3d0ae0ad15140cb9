// vantrel-board's loop: the monitor core in real time on a served line.
//
// The board paces its own output: each byte is handed over when its line
// time at the board's speed has passed. On a pty, where what the tool
// writes arrives at once, the same is modelled inbound (a byte counts as
// received one line time after the one before), and a byte sent at the
// tool's speed is garbled when the board runs at another. Waits are ppoll
// with sub-millisecond time-outs and a small timer slack, never a spin.
#pragma once

#include <string>

#include "board/board_config.h"
#include "board/served_line.h"

namespace board {

// From now on SIGTERM, SIGINT and SIGHUP stop the board in order: one that
// comes before serving begins waits for it, and still ends it with the
// image written. Serving calls it too.
void catch_stop_signals();

// Serves until SIGTERM, SIGINT or SIGHUP, then writes the image (when the
// config names one). False, with *err, when the line fails.
bool serve_board(const BoardConfig& config, ServedLine* line, std::string* err);

}  // namespace board
