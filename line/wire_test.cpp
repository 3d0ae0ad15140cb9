#include "line/wire.h"

#include "tests/support/case_name.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace line {
namespace {

struct MatchCase {
  int32_t tx, rx;
  bool match;
};

class SpeedsMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(SpeedsMatch, WithinTwoPercent) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(speeds_match(c.tx, c.rx), c.match) << c.tx << " / " << c.rx;
  EXPECT_EQ(speeds_match(c.rx, c.tx), c.match) << "either way round";
}

INSTANTIATE_TEST_SUITE_P(Rates, SpeedsMatch,
                         ::testing::Values(MatchCase{19200, 19200, true}, MatchCase{19200, 19584, true},
                                           MatchCase{19200, 19585, false}, MatchCase{19200, 18824, true},
                                           MatchCase{19200, 18823, false}, MatchCase{115200, 38400, false},
                                           MatchCase{16457, 16457, true}, MatchCase{19200, 0, false}),
                         [](const ::testing::TestParamInfo<MatchCase>& i) {
                           return "sent_" + std::to_string(i.param.tx) + "_heard_at_" + std::to_string(i.param.rx);
                         });

TEST(Wire, BytesHeardAtAnotherSpeedAreAlwaysWrongAndAlwaysTheSame) {
  const std::vector<std::pair<int32_t, int32_t>> pairs = {
      {19200, 115200}, {115200, 19200}, {19200, 38400}, {38400, 19200}, {19200, 19600}, {9600, 57600}};
  for (auto [tx, rx] : pairs) {
    for (int b = 0; b < 256; ++b) {
      const uint8_t byte = static_cast<uint8_t>(b);
      const uint8_t heard = heard_as(byte, tx, rx);
      EXPECT_NE(heard, byte) << tx << "->" << rx << " byte " << b;
      EXPECT_EQ(heard_as(byte, tx, rx), heard);
    }
  }
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(heard_as(static_cast<uint8_t>(b), 19200, 19500), b) << "close enough to read";
}

TEST(Wire, AnEchoOverMismatchedSpeedsDoesNotComeHomeWhole) {
  // The far end hears "i \n" garbled and echoes what it heard at its own
  // speed: the sender must not find its command again.
  const std::string cmd = "i \ndev tty0 115200 8N1\n";
  std::string home;
  for (unsigned char c : cmd) home.push_back(static_cast<char>(heard_as(heard_as(c, 115200, 19200), 19200, 115200)));
  EXPECT_NE(home, cmd);
  EXPECT_EQ(home.find("i "), std::string::npos);
}

TEST(Wire, SpeedAtFollowsTheChanges) {
  std::vector<SpeedChange> s{{500, 19200}};
  EXPECT_EQ(speed_at(s, 0), 19200) << "the first holds from the start of time";
  change_speed(&s, 1000, 115200);
  change_speed(&s, 1500, 115200);
  ASSERT_EQ(s.size(), 2u) << "no change, no entry";
  EXPECT_EQ(speed_at(s, 999), 19200);
  EXPECT_EQ(speed_at(s, 1000), 115200);
  EXPECT_EQ(speed_at(s, UINT64_MAX), 115200);
}

// A run of bytes keeps the line's rate exactly: 11520 bytes a second at
// 115200, not the 11627 that whole 86 µs bytes would make.
TEST(WireDirection, ARunOfBytesTakesExactlyTenBitsEach) {
  for (int32_t baud : {115200, 19200, 57600, 9600}) {
    WireDirection w;
    uint64_t last = 0;
    const uint64_t bytes = static_cast<uint64_t>(baud) / 10;  // one second's worth
    for (uint64_t i = 0; i < bytes; ++i) last = w.put(0, 'x', baud);
    EXPECT_EQ(last, 1'000'000u) << baud;
  }
}

// A speed no cable has neither divides by zero nor gives a byte no time.
TEST(ByteTimes, NeverZeroAndNoDivisionByZero) {
  ByteTimes t;
  EXPECT_EQ(t.next(0), 10'000'000u);
  EXPECT_EQ(t.next(-5), 10'000'000u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.next(20'000'000), 1u);
}

TEST(WireDirection, BytesGoBackToBackAndArriveAfterTheirLineTime) {
  WireDirection w;
  // 520.8 µs a byte at 19200: the fraction left by one goes to the next.
  EXPECT_EQ(w.put(100, 'a', 19200), 620u);
  EXPECT_EQ(w.put(100, 'b', 19200), 1141u) << "after the one before";
  EXPECT_EQ(w.busy_until_us(), 1141u);
  EXPECT_EQ(w.next_start_us(2000), 2000u);
  EXPECT_EQ(w.put(2000, 'c', 115200), 2086u);
  EXPECT_EQ(w.next_arrival_us(), 620u);

  uint8_t buf[8];
  EXPECT_EQ(w.take(619, nullptr, buf, sizeof buf), 0u);
  EXPECT_EQ(w.take(1140, nullptr, buf, 1), 1u);
  ASSERT_EQ(w.take(1141, nullptr, buf + 1, sizeof buf - 1), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "ab");
  EXPECT_EQ(w.next_arrival_us(), 2086u);
  EXPECT_EQ(w.take(5000, nullptr, buf, 0), 0u) << "no room, nothing taken";
  EXPECT_FALSE(w.empty());
}

TEST(WireDirection, AListenerAtAnotherSpeedHearsGarbage) {
  WireDirection w;
  for (char c : std::string("CRC: ")) w.put(0, static_cast<uint8_t>(c), 19200);
  w.put(0, 'x', 115200);
  // The listener moves to 115200 while the fourth byte is on its way.
  const std::vector<SpeedChange> ear{{0, 19200}, {4 * 520 - 1, 115200}};
  uint8_t buf[8];
  ASSERT_EQ(w.take(UINT64_MAX, &ear, buf, sizeof buf), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "CRC");
  EXPECT_NE(buf[3], ':');
  EXPECT_NE(buf[4], ' ');
  EXPECT_EQ(buf[5], 'x');
}

}  // namespace
}  // namespace line
