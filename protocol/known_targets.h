// Boards whose line speeds are known without asking: their rates are the
// least the tool will use with them.
#pragma once

#include <cstdint>

struct KnownTarget {
  const char* board_name;  // null ends the table
  int32_t command_baud;
  int32_t load_baud;
};

extern const KnownTarget known_targets[];
