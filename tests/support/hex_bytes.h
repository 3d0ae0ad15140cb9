// Bytes as "FF FA 2C", for comparing what went on the wire in tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test {

inline std::string hex_bytes(const std::vector<uint8_t>& v) {
  std::string out;
  char b[4];
  for (uint8_t c : v) {
    std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", c);
    out += b;
  }
  return out;
}

}  // namespace test
