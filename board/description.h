// What the monitor answers to "i": the board's name, maker and speeds, and
// its flash under "ROM:", sizes in units of 1024 bytes.
#pragma once

#include <string>

#include "board/faults.h"
#include "board/profiles.h"

namespace board {

inline constexpr size_t kLongValue = 200;  // the length of values under long-values

// The load rates as "Load-Rate:" lists them: "115200,57600".
std::string load_rate_list(const BoardProfile& profile);

// The description, its lines ended by '\n' (the monitor puts in its own
// line ends). nul-in-reply, long-values and control-bytes change it; no
// other knob does.
std::string describe_board(const BoardProfile& profile, const Faults& faults);

}  // namespace board
