// How the target's description is read: which key fills which TargetInfo
// field, and how its value is written.
#pragma once

#include <cstdint>

enum InfoKind : int16_t {
  info_text = 0,    // the rest of the line
  info_number = 1,  // one number
  info_kilo = 2,    // one number, in units of 1024
  info_rates = 3,   // baud rates separated by commas
};

struct InfoField {
  const char* section;  // must come first in the reply; null: anywhere
  const char* key;      // null ends the table
  int16_t kind;         // an InfoKind
  int16_t field;        // offset of the destination within TargetInfo
};

// Read in row order; "Target:" comes first, so the known-board rule runs
// before the reported rates are read.
extern const InfoField info_fields[];
