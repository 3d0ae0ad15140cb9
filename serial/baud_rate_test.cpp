#include "serial/baud_rate.h"

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "serial/com_port.h"
#include "serial/port_table.h"
#include "tests/support/machine_fixture.h"

namespace {

using BaudRate = test::MachineTest;

struct RateCase {
  int32_t rate;
  int32_t result;
  uint16_t divisor;  // the latch afterwards
};

class BaudTable : public test::MachineTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(BaudTable, NearestDivisorWithinThreePercent) {
  const RateCase& c = GetParam();
  ASSERT_EQ(com_open(&device, "com1"), 0);
  ASSERT_EQ(com_set_baud(&device, 9600), 9600);
  EXPECT_EQ(com_set_baud(&device, c.rate), c.result);
  EXPECT_EQ(pc::sim::uart(1).divisor, c.divisor);
  EXPECT_EQ(rec[1]->speed, 115200 / c.divisor) << "the line runs at what the latch gives";
}

// A refused rate leaves the latch at 12, the 9600 set before.
INSTANTIATE_TEST_SUITE_P(
    Rates, BaudTable,
    ::testing::Values(RateCase{19200, 19200, 6}, RateCase{38400, 38400, 3}, RateCase{115200, 115200, 1},
                      RateCase{57600, 57600, 2}, RateCase{9600, 9600, 12}, RateCase{14400, 14400, 8},
                      RateCase{300, 300, 384}, RateCase{110, 110, 1047}, RateCase{2, 2, 57600},
                      RateCase{1, -1, 12}, RateCase{111744, 115200, 1}, RateCase{111743, -1, 12},
                      RateCase{118656, 115200, 1}, RateCase{118657, -1, 12}, RateCase{76800, -1, 12},
                      RateCase{230400, -1, 12}, RateCase{230401, -1, 12}, RateCase{-19200, -1, 12},
                      RateCase{0, 9600, 12}));

TEST_F(BaudRate, ReadBackAndRepeatGiveTheSameRate) {
  ASSERT_EQ(com_open(&device, "com1"), 0);
  EXPECT_EQ(com_set_baud(&device, 38400), 38400);
  EXPECT_EQ(com_set_baud(&device, 38400), 38400);
  EXPECT_EQ(com_set_baud(&device, 0), 38400);
  EXPECT_EQ(rec[1]->speeds, (std::vector<int32_t>{38400})) << "an unchanged latch is not set again";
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

}  // namespace
