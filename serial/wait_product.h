// The budget of every wait: count × reply_timeout µs, with the low 32 bits
// kept as the 16-bit PC's arithmetic keeps them (30000 × 1 s is negative).
#pragma once

#include <cstdint>

#include "record/target_info.h"

inline int32_t wait_product(const TargetInfo* info, int16_t count) {
  return static_cast<int32_t>(int64_t{count} * info->reply_timeout);
}
