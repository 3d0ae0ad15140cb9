// Which board to simulate and how: its profile, its fault knobs, the clock
// it wants and where its flash goes at the end. sim:// names it for the
// tool; vantrel-board builds the same record from its options.
#pragma once

#include <string>

#include "board/faults.h"
#include "board/profiles.h"

namespace board {

struct BoardConfig {
  const BoardProfile* profile = nullptr;
  Faults faults;
  bool virtual_time = false;  // the whole run on the virtual clock
  std::string image;          // where the flash is written when the board is let go
  std::string trace;          // where every byte both ways goes at the end
  std::string flash;          // what the flash holds at the start (an image written before); empty: an old image
  bool keep_traffic = false;  // every byte with its time in the state (tests)
  // Keeps a note of a load speed a run leaves it at, as a host's serial
  // device does; off by default, so that runs never meet each other's.
  bool notes = false;
};

// Whether the board keeps every byte both ways with its time: only where
// a trace or a test asks, since it grows with the download.
inline bool keeps_traffic(const BoardConfig& config) { return config.keep_traffic || !config.trace.empty(); }

// Sets the profile called `name`; false with a message listing the boards.
bool set_board(const std::string& name, BoardConfig* config, std::string* err);

// Reads sim://BOARD[?OPTION&OPTION=VALUE...]: a board name, then fault
// knobs, time=virtual or time=real, image=FILE, trace=FILE, flash=FILE and notes. Values may carry %XX
// escapes. On failure, false and a message naming the bad part and
// listing the valid ones.
bool parse_sim_url(const std::string& url, BoardConfig* config, std::string* err);

// Whether `where` is a sim:// address.
bool is_sim_url(const std::string& where);

}  // namespace board
