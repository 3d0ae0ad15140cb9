// The COM-PORT-OPTION commands byte for byte, and the server's speed answer.
#include "line/net/rfc2217.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/hex_bytes.h"

namespace line::rfc2217 {
namespace {

// Comparing as text makes a failed check print both byte strings readably.
std::string hex(const std::vector<uint8_t>& v) { return test::hex_bytes(v); }

// The frame is IAC SB (FF FA), option 44 (2C), command 1, the rate with its high byte first, then
// IAC SE (FF F0). For example, 19200 is 0x4B00 and travels as 00 00 4B 00.
TEST(Rfc2217, SetBaudrateIsFourBytesInNetworkOrder) {
  struct Case {
    uint32_t baud;
    const char* wire;
  } cases[] = {
      {19200, "FF FA 2C 01 00 00 4B 00 FF F0"},
      {115200, "FF FA 2C 01 00 01 C2 00 FF F0"},
      {16457, "FF FA 2C 01 00 00 40 49 FF F0"},
      {2, "FF FA 2C 01 00 00 00 02 FF F0"},
      // 0xFF in the value is doubled like any IAC inside SB ... SE.
      {65535, "FF FA 2C 01 00 00 FF FF FF FF FF F0"},
      {0xFF00FF00u, "FF FA 2C 01 FF FF 00 FF FF 00 FF F0"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    put_set_baudrate(c.baud, &out);
    EXPECT_EQ(hex(out), c.wire) << c.baud;
  }
}

TEST(Rfc2217, SetControlCarriesDtr) {
  std::vector<uint8_t> out;
  put_set_control(kControlDtrOn, &out);
  EXPECT_EQ(hex(out), "FF FA 2C 05 08 FF F0");
  // The whole vector is compared, so the first command has to be gone before the second is
  // written.
  out.clear();
  put_set_control(kControlDtrOff, &out);
  EXPECT_EQ(hex(out), "FF FA 2C 05 09 FF F0");
}

// The payload starts at the command code, after the option byte. A server answers with the
// client's code plus 100, so 101 answers SET-BAUDRATE (1), and 00 00 4B 00 after it reads as 75 *
// 256 = 19200.
TEST(Rfc2217, OnlyTheServersSpeedAnswerGivesARate) {
  struct Case {
    std::vector<uint8_t> payload;
    bool is_answer;
    uint32_t baud;
  } cases[] = {
      {{101, 0x00, 0x00, 0x4B, 0x00}, true, 19200},
      {{101, 0x00, 0x01, 0xC2, 0x00}, true, 115200},
      {{1, 0x00, 0x00, 0x4B, 0x00}, false, 0},  // the client's own command
      {{101, 0x00, 0x00}, false, 0},            // cut short
      {{107, 0x00}, false, 0},                  // NOTIFY-MODEMSTATE
      {{105, 8}, false, 0},                     // a SET-CONTROL answer
  };
  for (const Case& c : cases) {
    uint32_t baud = 0;
    EXPECT_EQ(baudrate_answer(c.payload, &baud), c.is_answer) << hex(c.payload);
    // The rate is checked only for an accepted answer; what a refused payload leaves in baud is
    // not tested.
    if (c.is_answer) {
      EXPECT_EQ(baud, c.baud) << hex(c.payload);
    }
  }
}

}  // namespace
}  // namespace line::rfc2217
