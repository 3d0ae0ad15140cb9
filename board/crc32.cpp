/*
 * Computes a CRC-32 one byte at a time with a table built at compile time.
 */
#include "board/crc32.h"

#include <array>

namespace board {
namespace {

constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // Runs the eight bit steps for one byte value ahead of time, so crc32_step needs just one
    // lookup.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kTable = make_table();

}  // namespace

uint32_t crc32_step(uint32_t crc, uint8_t byte) { return kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

// An empty buffer gives 0, the complement of the start value.
uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t crc = kCrc32Start;
  for (size_t i = 0; i < size; ++i) crc = crc32_step(crc, data[i]);
  return crc32_final(crc);
}

}  // namespace board
