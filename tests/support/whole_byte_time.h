// One byte's time on the wire at `baud` (ten bits), in whole microseconds,
// cut short: the least a byte can take, for the bounds of the tests and the
// pace of their simple far ends.
#pragma once

#include <cstdint>

namespace test {

inline uint64_t whole_byte_us(int32_t baud) { return 10'000'000ull / static_cast<uint64_t>(baud > 0 ? baud : 1); }

}  // namespace test
