#include "serial/baud_rate.h"

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "serial/com_port.h"
#include "serial/port_table.h"
#include "tests/support/capture.h"
#include "tests/support/case_name.h"
#include "tests/support/machine_fixture.h"

namespace {

using BaudRate = test::MachineTest;

struct RateCase {
  int32_t rate;
  int32_t result;
  uint16_t divisor;  // the latch afterwards
};

// The line starts at 20000 baud, a rate no divisor gives: the latch reads
// 6 (19200), 4% away from what the line really runs at.
class BaudTable : public test::MachineTest, public ::testing::WithParamInterface<RateCase> {
 protected:
  BaudTable() { speed_ = 20000; }
};

TEST_P(BaudTable, NearestDivisorWithinThreePercent) {
  const RateCase& c = GetParam();
  ASSERT_EQ(com_open(&device, "com1"), 0);
  EXPECT_EQ(com_set_baud(&device, c.rate), c.result);
  EXPECT_EQ(pc::sim::uart(1).divisor, c.divisor);
  if (c.result > 0) {
    EXPECT_EQ(rec[1]->speed, 115200 / c.divisor) << "the line runs at what the latch gives";
  } else {
    EXPECT_EQ(rec[1]->speed, 20000) << "a refused rate leaves the line alone";
  }
}

// A refused rate leaves the latch at 6, what the line's 20000 rounds to.
INSTANTIATE_TEST_SUITE_P(
    Rates, BaudTable,
    ::testing::Values(RateCase{19200, 19200, 6}, RateCase{38400, 38400, 3}, RateCase{115200, 115200, 1},
                      RateCase{57600, 57600, 2}, RateCase{9600, 9600, 12}, RateCase{14400, 14400, 8},
                      RateCase{300, 300, 384}, RateCase{110, 110, 1047}, RateCase{2, 2, 57600},
                      RateCase{1, -1, 6}, RateCase{111744, 115200, 1}, RateCase{111743, -1, 6},
                      RateCase{118656, 115200, 1}, RateCase{118657, -1, 6}, RateCase{76800, -1, 6},
                      RateCase{230400, -1, 6}, RateCase{230401, -1, 6}, RateCase{-19200, -1, 6},
                      RateCase{0, 19200, 6},
                      // The result is 115200 / latch cut short, never rounded: 10472.7 and 8861.5.
                      RateCase{10473, 10472, 11}, RateCase{8862, 8861, 13}),
    [](const ::testing::TestParamInfo<RateCase>& i) { return test::case_name(std::to_string(i.param.rate) + " baud"); });

TEST_F(BaudRate, ReadBackAndRepeatGiveTheSameRate) {
  ASSERT_EQ(com_open(&device, "com1"), 0);
  EXPECT_EQ(com_set_baud(&device, 38400), 38400);
  EXPECT_EQ(com_set_baud(&device, 38400), 38400);
  EXPECT_EQ(com_set_baud(&device, 0), 38400);
  EXPECT_EQ(rec[1]->speed, 38400);
}

// Whatever the line ran at before (its own start, or a change behind the
// UART's back), programming the latch puts it at the latch's rate.
TEST_F(BaudRate, EveryDivisorWrittenReachesTheLine) {
  ASSERT_EQ(com_open(&device, "com1"), 0);
  for (int32_t start : {20000, 9600, 115200}) {
    SCOPED_TRACE(start);
    rec[1]->speed = start;
    EXPECT_EQ(com_set_baud(&device, 19200), 19200);
    EXPECT_EQ(rec[1]->speed, 19200);
  }
}

// A line that cannot tell its speed (a network port) reports 0: the first
// read-back already gives it the latch's rate.
TEST_F(BaudRate, ALineWithoutASpeedGetsTheLatchsAtTheFirstClose) {
  rec[1]->speed = 0;
  pc::sim::attach_line(1, std::make_unique<test::WireLine>(rec[1], 0, false));
  ASSERT_EQ(com_open(&device, "com1"), 0);
  EXPECT_EQ(com_set_baud(&device, 0), 9600);
  EXPECT_EQ(rec[1]->speed, 9600);
}

// A line that refuses some rates, as a real adapter may.
class RefusingLine : public test::WireLine {
 public:
  RefusingLine(std::shared_ptr<test::WireRecord> r, int32_t refused)
      : test::WireLine(std::move(r), 9600, false), refused_(refused) {}
  bool set_speed(int32_t baud) override { return baud != refused_ && test::WireLine::set_speed(baud); }

 private:
  int32_t refused_;
};

TEST_F(BaudRate, ARateTheLineRefusesIsSaidOnce) {
  pc::sim::attach_line(1, std::make_unique<RefusingLine>(rec[1], 38400));
  ASSERT_EQ(com_open(&device, "com1"), 0);
  test::StderrCapture cap;
  EXPECT_EQ(com_set_baud(&device, 38400), 38400) << "the latch holds what was asked";
  EXPECT_EQ(com_set_baud(&device, 38400), 38400);
  EXPECT_EQ(rec[1]->speed, 9600);
  EXPECT_EQ(cap.text(), "vantrel: wire: the line cannot run at 38400 baud; it keeps its speed\n");
  EXPECT_EQ(com_set_baud(&device, 19200), 19200);
  EXPECT_EQ(rec[1]->speed, 19200);
  EXPECT_EQ(com_set_baud(&device, 38400), 38400);
  EXPECT_EQ(cap.text(), "vantrel: wire: the line cannot run at 38400 baud; it keeps its speed\n"
                        "vantrel: wire: the line cannot run at 38400 baud; it keeps its speed\n")
      << "said again after the line had taken another rate";
}

TEST_F(BaudRate, ClosedDeviceIsRefusedWithoutAPortAccess) {
  pc::sim::clear_stats();
  for (int32_t rate : {0, 19200, 115200}) EXPECT_EQ(com_set_baud(&device, rate), -1);
  EXPECT_EQ(pc::sim::stats().port_accesses, 0u);
}

TEST_F(BaudRate, OnlyTheLatchBitOfLcrChanges) {
  ASSERT_EQ(com_open(&device, "com1"), 0);
  const uint16_t lcr = port_table[1].io_base + kLcr;
  pc::outportb(lcr, 0x1F);  // 8 bits, 2 stop bits, even parity
  EXPECT_EQ(com_set_baud(&device, 19200), 19200);
  EXPECT_EQ(pc::sim::uart(1).lcr, 0x1F);
  EXPECT_EQ(com_set_baud(&device, 76800), -1);
  EXPECT_EQ(pc::sim::uart(1).lcr, 0x1F);
  EXPECT_EQ(com_set_baud(&device, 0), 19200);
  EXPECT_EQ(pc::sim::uart(1).lcr, 0x1F);
}

// A stream of bytes comes due while the latch is being programmed over and
// over: none may be taken while DLAB is set, or the ring would get DLL
// values in place of the bytes received.
TEST_F(BaudRate, NoReceiveInterruptWhileTheLatchIsOpen) {
  ASSERT_EQ(com_open(&device, "com1"), 0);
  ASSERT_EQ(com_set_baud(&device, 115200), 115200);
  std::string stream;
  for (int i = 0; i < 300; ++i) stream.push_back(static_cast<char>('A' + i % 26));
  wire[1]->far_sends(pc::sim::now_us(), stream);
  pc::delay(1);  // the first bytes are read in, the rest come due later
  pc::sim::clear_stats();
  for (int i = 0; i < 2000; ++i) com_set_baud(&device, i % 2 ? 115200 : 0);
  EXPECT_GT(pc::sim::stats().interrupts, 0u) << "bytes must come due during the calls";
  EXPECT_EQ(pc::sim::stats().irqs_in_dlab, 0u);
  std::string got;
  for (int b; (b = com_getc(&device, 1)) != -1;) got.push_back(static_cast<char>(b));
  EXPECT_EQ(got, stream);
}

// The state of COM1 when the program has ended, as the exit path leaves it.
void note_end_state() {
  auto u = pc::sim::uart(1);
  std::fprintf(stderr, "[ier=%d dlab=%d out2=%d divisor=%d]", u.ier, (u.lcr & kLcrDlab) != 0,
               (u.mcr & kMcrOut2) != 0, u.divisor);
}

using BaudRateDeathTest = test::MachineTest;

// Ctrl-Break falls due at each microsecond of a speed change. Inside the
// latch window IER's address is DLM: a break handler run there would write
// the divisor and leave the latch selected with interrupts on. The break
// must wait for the window to close, and then shut the port.
TEST_F(BaudRateDeathTest, CtrlBreakNeverLandsInsideTheLatchWindow) {
  for (uint64_t offset = 0; offset < 24; ++offset) {
    SCOPED_TRACE(offset);
    EXPECT_EXIT(
        {
          com_open(&device, "com1");
          pc::sim::set_exit_hook(note_end_state);
          pc::sim::set_keyboard(pc::make_scripted_keyboard({{pc::sim::now_us() + offset, "", true}}));
          com_set_baud(&device, 19200);
          com_set_baud(&device, 38400);
          std::exit(3);
        },
        ::testing::ExitedWithCode(1), "^\nUser abort!\n\\[ier=0 dlab=0 out2=0 divisor=(6|3)\\]$");
  }
}

}  // namespace
