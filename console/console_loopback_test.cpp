/*
 * Runs the console test against a scripted keyboard on the simulated clock and checks what reaches
 * standard error, how long it lasts and whether the port is left closed. The run helper checks and
 * strips the prompt, so the expectations hold just the key output.
 */
#include "console/console_loopback.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pc.h"
#include "tests/support/capture.h"
#include "tests/support/machine_fixture.h"

namespace {

constexpr char kPrompt[] = "\nPress ALT-X or q to exit.\n";
const std::string kAltX = "\x1bx";

class ConsoleLoopback : public test::MachineTest {
 protected:
  std::string run(std::vector<pc::KeyEvent> keys, int16_t count = 60) {
    pc::sim::set_keyboard(pc::make_scripted_keyboard(std::move(keys)));
    test::StderrCapture cap;
    EXPECT_EQ(console_test(&device, count), 0);
    std::string text = cap.text();
    EXPECT_EQ(text.rfind(kPrompt, 0), 0u) << "the prompt comes first";
    return text.substr(sizeof kPrompt - 1);
  }
  // The time counts from the clock's start and not from the call, hence t0 / 1000 + 30000 below.
  static pc::KeyEvent at_ms(uint64_t ms, std::string bytes) { return {ms * 1000, std::move(bytes), false}; }
};

TEST_F(ConsoleLoopback, ShowsPrintableKeysAndCodesOfTheOthers) {
  struct {
    std::string typed;
    std::string shown;
  } cases[] = {
      {"a", "a"}, {"~", "~"}, {" ", " "}, {"\r", "0x0d "}, {"\x01", "0x01 "}, {"\x7f", "0x7f "},
      {"\xe9", "0xe9 "}, {"\xff", "0xff "}, {"\x1b", "0x1b "},
  };
  for (auto& c : cases) EXPECT_EQ(run({at_ms(5, c.typed), at_ms(200, "q")}), c.shown) << c.shown;
}

TEST_F(ConsoleLoopback, QuitKeys) {
  EXPECT_EQ(run({at_ms(5, "q"), at_ms(10, "z")}), "");
  EXPECT_EQ(run({at_ms(5, "Q"), at_ms(10, "z")}), "");
  EXPECT_EQ(run({at_ms(5, kAltX), at_ms(10, "z")}), "");
  // ESC q arrives as 0 and a scan code. The 0 arms alt and the code is not ALT-X's, so it neither
  // shows nor quits.
  EXPECT_EQ(run({at_ms(5, "\x1bq"), at_ms(10, "z"), at_ms(20, "q")}), "z") << "ALT-Q is dropped";
}

TEST_F(ConsoleLoopback, EndsAfterAMinuteWithoutAKeyAndEachKeyRestartsIt) {
  uint64_t t0 = pc::sim::now_us();
  EXPECT_EQ(run({}), "");
  // 60 × 1 s is 60,000 passes of 1 ms.
  EXPECT_NEAR((pc::sim::now_us() - t0) / 1e6, 60.0, 0.5);
  t0 = pc::sim::now_us();
  EXPECT_EQ(run({at_ms(t0 / 1000 + 30000, "k")}), "k");
  EXPECT_NEAR((pc::sim::now_us() - t0) / 1e6, 90.0, 0.5);
}

// The product keeps -64,771,072 in 32 bits, so idle stays at -64771 and the key after ten minutes
// still shows.
TEST_F(ConsoleLoopback, NegativeProductMeansNoIdleLimit) {
  // 30000 × 1 s wraps to a negative product.
  EXPECT_EQ(run({at_ms(10 * 60 * 1000, "k"), at_ms(10 * 60 * 1000 + 5, "q")}, 30000), "k");
  EXPECT_GE(pc::sim::now_us(), 10 * 60 * 1000000ull);
}

TEST_F(ConsoleLoopback, ClosesAnOpenDeviceAndLeavesAClosedOneAlone) {
  pc::sim::clear_stats();
  run({at_ms(5, "q")});
  // A closed device has unit 0, and com_close is then skipped.
  EXPECT_EQ(pc::sim::stats().port_accesses, 0u);
  ASSERT_EQ(com_open(&device, "com1"), 0);
  run({at_ms(5, "q")});
  EXPECT_EQ(device.unit, 0);
  EXPECT_EQ(pc::getvect(0x0C), pc::sim::original_vector(0x0C));
}

}  // namespace
