// CRC-32 of zip and PNG (reflected polynomial 0xEDB88320), one byte at a
// time through its 256-entry table. A block's CRC starts at 0xFFFFFFFF and
// is complemented at its end.
#pragma once

#include <array>
#include <cstdint>

extern const std::array<uint32_t, 256> crc32_table;

inline uint32_t crc32_byte(uint32_t crc, uint8_t byte) {
  return crc32_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}
