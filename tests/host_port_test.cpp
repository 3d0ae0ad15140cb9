// The driver on a real host device: a pseudo-terminal as COM1. The latch
// the tool programs becomes the device's own speed, as termios2 reads it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "line/line.h"
#include "line/tty/termios2.h"
#include "platform/lines/open_line.h"
#include "serial/baud_rate.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/patience.h"

namespace {

class HostPort : public test::MachineTest {
 protected:
  void SetUp() override {
    test::MachineTest::SetUp();
    pc::sim::use_real_clock();  // the kernel's pty runs in real time
    char path[128];
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, path, nullptr, nullptr), 0);
    close(slave);
    line::OpenError err;
    auto l = pc::open_line(path, &err);
    ASSERT_TRUE(l) << err.why;
    pc::sim::attach_line(1, std::move(l));
    ASSERT_EQ(com_open(&device, "com1"), 0);
  }
  void TearDown() override {
    test::MachineTest::TearDown();  // lets the line go before its far side
    close(master_);
  }
  // The speed the kernel holds for the pty, read from the far side.
  int32_t device_speed() {
    int32_t baud = 0;
    EXPECT_TRUE(line::termios2_get_speed(master_, &baud));
    return baud;
  }
  int master_ = -1;
};

TEST_F(HostPort, DivisorBecomesTheDevicesSpeed) {
  EXPECT_EQ(com_set_baud(&device, 19200), 19200);
  EXPECT_EQ(device_speed(), 19200);
  EXPECT_EQ(com_set_baud(&device, 16457), 16457);  // divisor 7
  EXPECT_EQ(pc::sim::uart(1).divisor, 7);
  EXPECT_EQ(device_speed(), 16457);
  EXPECT_EQ(com_set_baud(&device, 76800), -1);
  EXPECT_EQ(device_speed(), 16457) << "a refused rate leaves the device alone";
}

TEST_F(HostPort, BytesCrossUnchangedBothWays) {
  std::string all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<char>(v));
  com_write(&device, all.data(), static_cast<int16_t>(all.size()));
  pc::delay(5);  // the last byte leaves THR at the next wait
  // A lost byte must fail the test, not hang it: each read waits a while.
  std::string seen;
  char buf[512];
  for (pollfd p{master_, POLLIN, 0}; seen.size() < all.size() && poll(&p, 1, test::kPatienceMs) == 1;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(seen, all);

  ASSERT_EQ(write(master_, all.data(), all.size()), static_cast<ssize_t>(all.size()));
  std::string got;
  for (int b; got.size() < all.size() && (b = com_getc(&device, 1)) != -1;) got.push_back(static_cast<char>(b));
  EXPECT_EQ(got, all);
}

}  // namespace
