/*
 * Checks the key wait, the screen write and the sleep on the simulated machine, mostly by its
 * counters of sleeps and keyboard looks, so that a budget can be followed step by step.
 */
#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/pc.h"
#include "tests/support/capture.h"
#include "tests/support/case_name.h"
#include "tests/support/machine_fixture.h"

namespace {

using ConsolePrimitives = test::MachineTest;

void type(std::vector<pc::KeyEvent> keys) { pc::sim::set_keyboard(pc::make_scripted_keyboard(std::move(keys))); }

// sleeps and looks are the exact numbers one key_wait call must make when no key comes.
struct KeyWaitCase {
  int16_t count;
  int32_t reply_timeout;
  uint64_t sleeps;
  uint64_t looks;
};

class KeyWait : public test::MachineTest, public ::testing::WithParamInterface<KeyWaitCase> {};

TEST_P(KeyWait, LooksAndSleepsAsTheBudgetSays) {
  const KeyWaitCase& c = GetParam();
  target_info.reply_timeout = c.reply_timeout;
  EXPECT_EQ(key_wait(&device, c.count), -1);
  EXPECT_EQ(pc::sim::stats().delays, c.sleeps);
  EXPECT_EQ(pc::sim::stats().delay_ms, c.sleeps);
  EXPECT_EQ(pc::sim::stats().key_looks, c.looks);
}

// 1 × 1500 µs sleeps twice and looks three times, as the budget goes 1500, 500, -500. 1 × 1000000
// lands on exactly 0 after the 1000th sleep and ends without another look. 30000 × 143166 keeps
// 12,704 in 32 bits: 13 sleeps, 14 looks.
INSTANTIATE_TEST_SUITE_P(Budgets, KeyWait,
                         ::testing::Values(KeyWaitCase{0, 1000000, 0, 1}, KeyWaitCase{-1, 1000000, 0, 1},
                                           KeyWaitCase{1, 1000000, 1000, 1000},
                                           KeyWaitCase{1, 1500, 2, 3},
                                           KeyWaitCase{30000, 143166, 13, 14}),
                         [](const ::testing::TestParamInfo<KeyWaitCase>& i) {
                           return test::case_name(std::to_string(i.param.count) + " times " +
                                                  std::to_string(i.param.reply_timeout) + "us");
                         });

TEST_F(ConsolePrimitives, KeyWaitReturnsAKeyThatComesDuringTheWait) {
  type({{300 * 1000, "k", false}});
  EXPECT_EQ(key_wait(&device, 1), 'k');
  EXPECT_NEAR(static_cast<double>(pc::sim::now_us()), 300000.0, 2000.0);
}

TEST_F(ConsolePrimitives, KeysWithoutACharacterComeInTwoParts) {
  type({{0, "\x1bx", false}, {0, "\x1bOP", false}, {0, "a", false}});
  // Count 0 gives one look a call, so a call takes one part: 0 and 0x2D for ALT-X, 0 and 0x3B for
  // F1, then the plain key and -1.
  for (int expected : {0, 0x2D, 0, 0x3B, int{'a'}, -1}) EXPECT_EQ(key_wait(&device, 0), expected);
}

TEST_F(ConsolePrimitives, WriteShowsBytesAsTheyStandAndFlushes) {
  test::StderrCapture cap;
  static char buf[256];
  setvbuf(stderr, buf, _IOFBF, sizeof buf);  // so that only the flush gets it out
  std::fputs("pending", stderr);
  EXPECT_EQ(console_write(&device, "x", 0), 0);
  std::string after_empty = cap.text();
  EXPECT_EQ(console_write(&device, "a\0\x1b\n", 4), 0);
  std::string after_write = cap.text();
  // Unbuffered again for the tests that follow.
  setvbuf(stderr, nullptr, _IONBF, 0);
  EXPECT_EQ(after_empty, "pending");
  EXPECT_EQ(after_write, std::string("pending" "a\0\x1b\n", 11));
}

TEST_F(ConsolePrimitives, SleepCoversWholeMilliseconds) {
  struct {
    int32_t us;
    uint64_t ms;
  } cases[] = {{0, 0}, {1, 1}, {1000, 1}, {1001, 2}, {20000, 20}, {54000, 54}};
  for (auto c : cases) {
    // The delay counter adds up over calls, so it is cleared for each case.
    pc::sim::clear_stats();
    uint64_t t0 = pc::sim::now_us();
    sleep_us(c.us);
    EXPECT_EQ(pc::sim::stats().delay_ms, c.ms) << c.us;
    EXPECT_NEAR(static_cast<double>(pc::sim::now_us() - t0), c.ms * 1000.0, 5.0) << c.us;
  }
}

}  // namespace
