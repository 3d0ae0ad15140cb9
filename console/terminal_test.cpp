/*
 * Runs the terminal loop between a scripted keyboard, a simulated wire and captured standard
 * error. Keys and target bytes are placed at times on the simulated clock, the loop runs until
 * ALT-X or the idle limit, and the tests then compare what was sent, what was shown or how long it
 * took.
 */
#include "console/terminal.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pc.h"
#include "tests/support/capture.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr char kBanner[] = "\nHit ALT-X to exit!\n";
// ESC and x in one event reach the loop as 0 and then 0x2D.
const std::string kAltX = "\x1bx";

class Terminal : public test::MachineTest {
 protected:
  void SetUp() override {
    test::MachineTest::SetUp();
    ASSERT_EQ(com_open(&device, "com1"), 0);
  }
  void type(std::vector<pc::KeyEvent> keys) {
    pc::sim::set_keyboard(pc::make_scripted_keyboard(std::move(keys)));
  }
  static pc::KeyEvent at_ms(uint64_t ms, std::string bytes) { return {ms * 1000, std::move(bytes), false}; }
  double now_ms() { return static_cast<double>(pc::sim::now_us()) / 1000.0; }
};

TEST_F(Terminal, AltXLeavesAndSendsNothing) {
  type({at_ms(5, kAltX)});
  test::StderrCapture cap;
  EXPECT_EQ(terminal(&device, 30000), 0);
  EXPECT_EQ(cap.text(), kBanner);
  EXPECT_EQ(rec[1]->sent, "");
}

TEST_F(Terminal, TypedBytesGoOutAndShowOnlyAsTheTargetEchoesThem) {
  type({at_ms(5, "a"), at_ms(6, "-"), at_ms(7, "\r"), at_ms(50, kAltX)});
  test::StderrCapture cap;
  terminal(&device, 30000);
  EXPECT_EQ(rec[1]->sent, "a-\r");
  EXPECT_EQ(cap.text(), std::string(kBanner) + "a-\r");
}

TEST_F(Terminal, NothingIsShownLocallyWithoutAnEcho) {
  pc::sim::attach_line(2, test::make_wire(&rec[2], 115200, false));
  // SetUp left device open on com1, and the same device is used for com2, so it is closed first.
  com_close(&device);
  ASSERT_EQ(com_open(&device, "com2"), 0);
  type({at_ms(5, "a"), at_ms(50, kAltX)});
  test::StderrCapture cap;
  terminal(&device, 30000);
  EXPECT_EQ(rec[2]->sent, "a");
  EXPECT_EQ(cap.text(), kBanner);
}

TEST_F(Terminal, ShowsWhatTheTargetSendsByteForByte) {
  // The length 10 keeps the NUL inside the burst; the 0xff checks that such a byte is not taken
  // for the -1 of no byte.
  const std::string burst("boot\r\n\0\xff> ", 10);
  wire[1]->far_sends(pc::sim::now_us(), burst);
  type({at_ms(100, kAltX)});
  test::StderrCapture cap;
  terminal(&device, 30000);
  EXPECT_EQ(cap.text(), kBanner + burst);
}

TEST_F(Terminal, OtherTwoPartKeysSendNothingButRestartTheIdleTime) {
  type({at_ms(500, "\x1bOP"), at_ms(600, "\x1b[A")});  // F1, cursor up
  test::StderrCapture cap;
  double start = now_ms();
  terminal(&device, 1);  // 1000 passes of idle time
  // The last key comes at 600 ms and 1000 idle passes follow: 1600 ms.
  EXPECT_NEAR(now_ms() - start, 1600.0, 20.0);
  EXPECT_EQ(rec[1]->sent, "");
}

TEST_F(Terminal, IdleLimitEndsItAndZeroDoesNotEnterTheLoop) {
  test::StderrCapture cap;
  double start = now_ms();
  terminal(&device, 1);
  EXPECT_NEAR(now_ms() - start, 1000.0, 20.0);
  pc::sim::clear_stats();
  // A limit of 0 skips the loop but not the banner, which is why two banners and no delay are
  // expected.
  EXPECT_EQ(terminal(&device, 0), 0);
  EXPECT_EQ(pc::sim::stats().delays, 0u);
  EXPECT_EQ(cap.text(), std::string(kBanner) + kBanner);
}

// A byte from the target is activity as much as a key is.
TEST_F(Terminal, AReceivedByteRestartsTheIdleTime) {
  wire[1]->far_sends(600 * 1000, "x");
  test::StderrCapture cap;
  double start = now_ms();
  terminal(&device, 1);
  EXPECT_NEAR(now_ms() - start, 1600.0, 20.0);
  EXPECT_EQ(cap.text(), std::string(kBanner) + "x");
}

// 30000 × 143166 µs is 4,294,980,000, which keeps 12,704 in 32 bits: an
// idle limit of 12 passes, where the unwrapped product would give hours.
TEST_F(Terminal, IdleLimitWrapsAsThirtyTwoBits) {
  target_info.reply_timeout = 143166;
  test::StderrCapture cap;
  double start = now_ms();
  terminal(&device, 30000);
  EXPECT_NEAR(now_ms() - start, 12.0, 2.0);
}

// The two counts give limits of -64771 and -1000. The loop does not run a negative idle down, so
// it goes on until the key comes.
TEST_F(Terminal, NegativeProductMeansNoIdleLimit) {
  // 30000 × 1 s wraps to a negative product; -1 is negative outright.
  for (int16_t count : {int16_t{30000}, int16_t{-1}}) {
    uint64_t leave_ms = static_cast<uint64_t>(now_ms()) + 2 * 60 * 1000;
    type({at_ms(leave_ms, kAltX)});
    test::StderrCapture cap;
    EXPECT_EQ(terminal(&device, count), 0);
    // Ending no earlier than the key shows that ALT-X did it and not an idle limit.
    EXPECT_GE(now_ms(), static_cast<double>(leave_ms)) << count;
  }
}

}  // namespace
