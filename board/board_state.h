// What the simulated board keeps for whoever looks after a run: its flash,
// the speeds it took, the DTR changes it saw and every byte both ways.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "line/wire.h"

namespace board {

struct DtrChange {
  uint64_t at_us;
  bool on;
};

struct BoardState {
  std::string board;        // the profile's name
  uint32_t flash_base = 0;
  std::vector<uint8_t> flash;  // one byte per address from flash_base
  int32_t speed = 0;        // the speed it took last
  std::vector<line::SpeedChange> speeds;  // every speed it took, its command speed first
  std::vector<DtrChange> dtr_changes;
  // Only where the board keeps its traffic (keeps_traffic):
  std::string received;     // every byte as the board heard it...
  std::vector<uint64_t> received_at_us;  // ...and when its last bit came in
  std::string sent;         // every byte the board sent...
  std::vector<uint64_t> sent_at_us;      // ...and when it started on the wire
};

// The flash byte at `address`, or -1 outside the flash.
int flash_at(const BoardState& state, uint32_t address);

}  // namespace board
