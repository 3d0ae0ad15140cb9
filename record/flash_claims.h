// What this run has done to the target's flash: the addresses each file
// takes, and the blocks erased for it.
#pragma once

#include <cstdint>

inline constexpr int kMaxFiles = 1024;  // files one run can burn

struct FlashClaim {
  const char* name;  // not owned: the file argument's name, which outlives the run
  uint32_t first, last;  // the addresses its bytes take
  bool erased;  // whether any block was erased for it; then from erased_first to erased_last
  uint32_t erased_first, erased_last;
};

struct FlashMap {
  int count = 0;
  FlashClaim claims[kMaxFiles] = {};
};
