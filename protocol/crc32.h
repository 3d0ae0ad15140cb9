// CRC-32 of zip and PNG (reflected polynomial 0xEDB88320), one byte at a
// time through its 256-entry table. A block's CRC starts at 0xFFFFFFFF and
// is complemented at its end.
//
// The simulated board keeps a second table (board/crc32.h) on purpose: it
// stands for the target, and a fault here must show as a CRC error against
// it, not be shared by both ends. zlib checks both in the tests.
#pragma once

#include <array>
#include <cstdint>

extern const std::array<uint32_t, 256> crc32_table;

inline uint32_t crc32_byte(uint32_t crc, uint8_t byte) {
  return crc32_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}
