/*
 * Checks the CRC table and the byte step against fixed values and against zlib, with block_crc
 * adding the start value and the final complement that crc32_byte leaves to its caller.
 */
#include "protocol/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/monitor_script.h"

namespace {

uint32_t block_crc(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : bytes) crc = crc32_byte(crc, b);
  return ~crc;
}

TEST(Crc32, TableOfTheReflectedPolynomial) {
  EXPECT_EQ(crc32_table[0], 0u);
  EXPECT_EQ(crc32_table[1], 0x77073096u);
  // Index 128 has only its top bit set: seven shifts bring it down to 1, and the eighth replaces
  // it with the polynomial.
  EXPECT_EQ(crc32_table[128], 0xEDB88320u) << "the polynomial itself";
  EXPECT_EQ(crc32_table[255], 0x2D02EF8Du);
}

TEST(Crc32, CheckValueOfTheStandard) {
  EXPECT_EQ(block_crc("123456789"), 0xCBF43926u);
  EXPECT_EQ(block_crc(""), 0u) << "an empty block";
}

TEST(Crc32, AgreesWithZlibOverRandomData) {
  // The fixed seed gives the same data on each run.
  std::mt19937 random(20240611);
  for (size_t length : {1u, 2u, 63u, 64u, 1000u, 32768u, 100000u}) {
    std::string data(length, '\0');
    for (char& c : data) c = static_cast<char>(random() & 0xFF);
    EXPECT_EQ(block_crc(data), test::zlib_crc(data)) << length;
  }
  std::string every_byte;
  for (int v = 0; v < 256; ++v) every_byte.push_back(static_cast<char>(v));
  EXPECT_EQ(block_crc(every_byte), test::zlib_crc(every_byte));
}

}  // namespace
