// The CRC-32 the monitor reports after a load: the one of zip and PNG
// (reflected polynomial 0xEDB88320, start 0xFFFFFFFF, final complement).
//
// The tool computes the same CRC with a table of its own
// (protocol/crc32.h), on purpose: the board stands for the far end, and a
// fault in one of the two must show as a CRC error, not pass unseen
// because both ends share it. zlib checks both in the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace board {

inline constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;

// Feeds one byte into a running CRC that began at kCrc32Start.
uint32_t crc32_step(uint32_t crc, uint8_t byte);
// The finished CRC of a running one.
inline uint32_t crc32_final(uint32_t crc) { return ~crc; }
// The CRC of a whole buffer.
uint32_t crc32(const uint8_t* data, size_t size);

}  // namespace board
