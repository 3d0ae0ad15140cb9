#include "protocol/exchange.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "record/target_info.h"
#include "serial/com_port.h"
#include "tests/harness/sim.h"
#include "tests/support/capture.h"
#include "tests/support/case_name.h"
#include "tests/support/machine_fixture.h"

namespace {

using test::MachineTest;

constexpr uint64_t kCharUs = 10'000'000 / 115200;  // one byte on the test wire

class Exchange : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_EQ(com_open(&device, "com1"), 0);
  }
  // com1 wired to a far end that does not echo.
  void without_echo() {
    com_close(&device);
    auto w = test::make_wire(&rec[1], speed_, false);
    wire[1] = w.get();
    pc::sim::attach_line(1, std::move(w));
    ASSERT_EQ(com_open(&device, "com1"), 0);
  }
  uint64_t now() { return pc::sim::now_us(); }
};

TEST_F(Exchange, EchoPacesTheCommandTwentyMillisecondsACharacter) {
  const uint64_t t0 = now();
  std::string reply = exchange(&device, "\nab\n", 1);
  EXPECT_EQ(reply, "\nab\n");
  ASSERT_EQ(rec[1]->sent, "\nab\n");
  const auto& at = rec[1]->sent_at_us;
  EXPECT_GE(at[0] - t0, 20000u);
  EXPECT_LT(at[0] - t0, 20000u + 1000);
  for (size_t i = 1; i < at.size(); ++i) {
    EXPECT_GE(at[i] - at[i - 1], 20000u) << i;
    EXPECT_LT(at[i] - at[i - 1], 20000u + 1000) << i << ": the echo, not a second, lets it go on";
  }
  // The last echo arrives two byte times after the last character; one
  // quiet second later the exchange is over.
  const uint64_t last_echo = at.back() + 2 * kCharUs;
  EXPECT_GE(now() - last_echo, 1000000u - 1000);
  EXPECT_LE(now() - last_echo, 1000000u + 2000);
}

TEST_F(Exchange, SilentTargetHearsOnlyTheFirstCharacter) {
  without_echo();
  const uint64_t t0 = now();
  EXPECT_STREQ(exchange(&device, "abc", 1), "");
  pass_ms(5);
  EXPECT_EQ(rec[1]->sent, "a");
  EXPECT_NEAR(static_cast<double>(now() - t0), 20000 + 1000000 + 5000, 3000);
}

// Without an echo, each byte that already waits lets one more character go.
TEST_F(Exchange, OneCommandCharacterPerReplyByte) {
  struct {
    size_t waiting;
    const char* sent;
  } cases[] = {{0, "a"}, {1, "ab"}, {3, "abcd"}, {10, "abcdef"}};
  for (const auto& c : cases) {
    without_echo();
    wire[1]->far_sends(now(), std::string(c.waiting, 'r'));
    pass_ms(10);
    std::string reply = exchange(&device, "abcdef", 1);
    pass_ms(5);
    EXPECT_EQ(reply, std::string(c.waiting, 'r')) << c.waiting;
    EXPECT_EQ(rec[1]->sent, c.sent) << c.waiting;
  }
}

TEST_F(Exchange, ReplyEndsAfterOneWholeQuietWait) {
  const uint64_t t0 = now();
  wire[1]->far_sends(t0 + 500000, "x");
  wire[1]->far_sends(t0 + 1400000, "y");  // 0.9 s later: still the same reply
  wire[1]->far_sends(t0 + 2500000, "z");  // 1.1 s later: the next one
  EXPECT_STREQ(exchange(&device, "", 1), "xy");
  const uint64_t y_in = t0 + 1400000 + kCharUs;
  EXPECT_GE(now(), y_in + 1000000 - 1000);
  EXPECT_LE(now(), y_in + 1000000 + 1000);
  EXPECT_STREQ(exchange(&device, "", 1), "z");
}

TEST_F(Exchange, StopsAtFourThousandNinetySixBytesWithoutWaiting) {
  std::string burst;
  for (int i = 0; i < 5000; ++i) burst.push_back(static_cast<char>('A' + i % 26));
  const uint64_t t0 = now();
  wire[1]->far_sends(t0, burst);
  std::string first = exchange(&device, "", 1);
  ASSERT_EQ(first.size(), 4096u);
  EXPECT_EQ(first, burst.substr(0, 4096));
  EXPECT_LT(now(), t0 + 4097 * 10'000'000ull / 115200) << "the 4096th byte ends it at once";
  EXPECT_EQ(std::string(exchange(&device, "", 1)), burst.substr(4096)) << "the rest opens the next reply";
}

TEST_F(Exchange, NulBytesBecomeQuestionMarks) {
  wire[1]->far_sends(now(), std::string("a\0b\0\0", 5));
  const char* reply = exchange(&device, "", 1);
  EXPECT_STREQ(reply, "a?b??");
  EXPECT_EQ(std::strlen(reply), 5u);
}

TEST_F(Exchange, CountZeroTakesOnlyWhatIsThere) {
  wire[1]->far_sends(now(), "xy");
  pass_ms(5);
  pc::sim::clear_stats();
  const uint64_t t0 = now();
  EXPECT_STREQ(exchange(&device, "", 0), "xy");
  EXPECT_EQ(now(), t0);
  EXPECT_EQ(pc::sim::stats().irq_delays, 0u);

  // With a command: the echo of the first character is not in yet.
  EXPECT_STREQ(exchange(&device, "ab", 0), "");
  pass_ms(5);
  EXPECT_EQ(rec[1]->sent, "a");
}

struct ShortWait {
  int16_t count;
  int32_t timeout_on_entry;
  uint64_t gap_kept_us;   // a pause between bytes that stays in one reply
  uint64_t gap_ends_us;   // one that ends it
};

class ExchangeWaits : public Exchange, public ::testing::WithParamInterface<ShortWait> {};

// A negative count waits its magnitude in milliseconds; at the end the
// standing second is back, whatever stood there before.
TEST_P(ExchangeWaits, EachByteWaitsCountTimesTheBase) {
  const ShortWait& c = GetParam();
  target_info.reply_timeout = c.timeout_on_entry;
  const uint64_t t0 = now();
  wire[1]->far_sends(t0 + c.gap_kept_us, "1");
  wire[1]->far_sends(t0 + 2 * c.gap_kept_us, "2");
  wire[1]->far_sends(t0 + 2 * c.gap_kept_us + c.gap_ends_us, "3");
  EXPECT_STREQ(exchange(&device, "", c.count), "12");
  EXPECT_EQ(target_info.reply_timeout, 1000000);
  EXPECT_STREQ(exchange(&device, "", 1), "3");
}

// A wait of whole milliseconds does not look again after its last step, so
// the gaps kept stay a step short of the wait.
INSTANTIATE_TEST_SUITE_P(Counts, ExchangeWaits,
                         ::testing::Values(ShortWait{-5, 1000000, 3000, 6000},
                                           ShortWait{-2, 1000000, 500, 1500},
                                           ShortWait{-5, 2000, 3000, 6000},
                                           ShortWait{1, 2000, 500, 2500},
                                           ShortWait{1, 1500, 800, 2500},
                                           ShortWait{2, 1000000, 1900000, 2100000}),
                         [](const ::testing::TestParamInfo<ShortWait>& i) {
                           return test::case_name(std::to_string(i.param.count) + " times " +
                                                  std::to_string(i.param.timeout_on_entry) + "us");
                         });

// The -vv echo is written whole before anything goes to the line: the
// stream notes how much had crossed when it was written to.
struct Noted {
  std::string text;
  std::vector<size_t> sent_before;
  test::WireRecord* rec;
};

ssize_t note_write(void* cookie, const char* buf, size_t n) {
  auto* noted = static_cast<Noted*>(cookie);
  noted->text.append(buf, n);
  noted->sent_before.push_back(noted->rec->sent.size());
  return static_cast<ssize_t>(n);
}

std::string echo_of(int16_t verbosity, const char* command, test::WireRecord* rec, bool* before_sending) {
  Noted noted{{}, {}, rec};
  cookie_io_functions_t io{};
  io.write = note_write;
  FILE* saved = stderr;
  FILE* f = fopencookie(&noted, "w", io);
  setvbuf(f, nullptr, _IONBF, 0);
  stderr = f;
  target_info.verbosity = verbosity;
  const size_t sent_at_start = rec->sent.size();
  exchange(&device, command, 1);
  stderr = saved;
  std::fclose(f);
  *before_sending = true;
  for (size_t n : noted.sent_before) *before_sending = *before_sending && n == sent_at_start;
  return noted.text;
}

TEST_F(Exchange, TwoOrMoreVerboseEchoTheCommandFirst) {
  bool before = false;
  EXPECT_EQ(echo_of(1, "\nE 0x8000\n\n\n", rec[1].get(), &before), "");
  EXPECT_EQ(echo_of(2, "\nE 0x8000\n\n\n", rec[1].get(), &before),
            "Sending commands to target: \"\\nE 0x8000\\n\\n\\n\"\n");
  EXPECT_TRUE(before);
  EXPECT_EQ(echo_of(3, "i \n", rec[1].get(), &before), "Sending commands to target: \"i \\n\"\n");
  EXPECT_TRUE(before);
  EXPECT_EQ(echo_of(2, "", rec[1].get(), &before), "Sending commands to target: \"\"\n");
}

TEST(FindAfter, PointsBehindTheFirstOccurrence) {
  struct {
    const char* text;
    const char* key;
    const char* behind;  // null: not found
  } cases[] = {
      {"block\nCRC: 0x1234\n", "CRC:", " 0x1234\n"},
      {"Size: 1\nChip-Size: 2", "Size:", " 1\nChip-Size: 2"},
      {"Chip-Size: 2\nSize: 1", "Size:", " 2\nSize: 1"},
      {"no key here", "CRC:", nullptr},
      {"Target: x", "target:", nullptr},
      {"line\nbreak", "e\nb", "reak"},
      {"anything", "", "anything"},
      {"", "", ""},
      {"", "x", nullptr},
  };
  for (const auto& c : cases) {
    const char* got = find_after(c.text, c.key);
    if (c.behind == nullptr) {
      EXPECT_EQ(got, nullptr) << c.key;
    } else {
      ASSERT_NE(got, nullptr) << c.key;
      EXPECT_STREQ(got, c.behind) << c.key;
      EXPECT_TRUE(got >= c.text && got <= c.text + std::strlen(c.text)) << "a position inside the text";
    }
  }
}

}  // namespace
