// What a board leaves behind when it is let go, as its config names them:
// the flash image and the trace. vantrel-board and sim:// both check the
// files before the run and write them at its end.
#pragma once

#include <string>
#include <vector>

#include "board/board_config.h"
#include "board/board_state.h"

namespace board {

// Whether every file `config` names can be written; the first that cannot
// gives the message.
bool check_outputs(const BoardConfig& config, std::string* err);
// Writes each file `config` names from `state`; one message for each that
// failed, none when all were written.
std::vector<std::string> write_outputs(const BoardConfig& config, const BoardState& state);

}  // namespace board
