/*
 * Drives ports, UART, 8259 and vector table together, mostly through port reads and writes as a
 * program would make them. Where interrupts matter, COM1 is opened on a fake line and a hand-kept
 * clock is moved on. The handler takes no argument, so it reaches the hardware and records its
 * bytes through file-level variables, which SetUp must set first.
 */
#include "platform/model/hardware.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/fake_line.h"

namespace {

void nop() {}
pc::Isr power_on(int) { return nop; }

// What the handlers see: the hardware, and what they did.
pc::Hardware* hw = nullptr;
std::string got;
int nested = 0;
bool send_eoi = true;
uint64_t now = 0;

// A receive handler as the tool's: RBR read, EOI sent.
void com1_handler() {
  got.push_back(static_cast<char>(hw->in(pc::Hardware::decode(0x3F8), now)));
  nested += hw->deliver(now).interrupts;  // nothing may come in meanwhile
  if (send_eoi) hw->out(pc::Hardware::decode(0x20), 0x20, now);
}

class HardwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new Hardware drops the attached line, the mask and the in-service flag, so a test can call
    // SetUp again between its cases.
    hardware = pc::Hardware(power_on);
    hw = &hardware;
    got.clear();
    nested = 0;
    send_eoi = true;
    now = 0;
  }
  void out(uint16_t port, uint8_t value) { hardware.out(pc::Hardware::decode(port), value, now); }
  uint8_t in(uint16_t port) { return hardware.in(pc::Hardware::decode(port), now); }
  // COM1 opened as the tool opens it: handler, receive interrupt, OUT2,
  // IRQ 4 unmasked.
  void open_com1(const std::string& waiting) {
    hardware.attach_line(1, std::make_unique<test::FakeLine>(waiting));
    hardware.set_vector(0x0C, com1_handler);
    out(0x3F9, 0x01);
    out(0x3FC, 0x08);
    // Clears bit 4 alone: the BIOS mask 0xB8 becomes 0xA8, which passes IRQ 4 and leaves IRQ 3
    // masked.
    out(0x21, in(0x21) & ~0x10);
  }
  // A second later: the next byte is due.
  int deliver() {
    // The clock moves before the pump, which dates bytes from the time it is given: the first of
    // two is due at once, the second a character time later, so one call takes one.
    now += 1000000;
    hardware.pump_rx(now);
    return hardware.deliver(now).interrupts;
  }

  pc::Hardware hardware{power_on};
};

TEST_F(HardwareTest, PortsDecodeToTheirDevices) {
  struct {
    uint16_t port;
    int unit, reg;
  } cases[] = {
      {0x3F8, 1, 0}, {0x3FD, 1, 5}, {0x3FF, 1, 7}, {0x2F8, 2, 0}, {0x2FE, 2, 6},
      {0x3E8, 3, 0}, {0x2EC, 4, 4}, {0x3F0, 0, 0}, {0x400, 0, 0}, {0x21, 0, 0},
  };
  for (auto& c : cases) {
    pc::Hardware::Port p = pc::Hardware::decode(c.port);
    EXPECT_EQ(p.unit, c.unit) << std::hex << c.port;
    if (c.unit) {
      EXPECT_EQ(p.reg, c.reg) << std::hex << c.port;
    }
  }
}

TEST_F(HardwareTest, UnclaimedPortsAndPortsWithoutALineReadAllOnes) {
  // 0x2FF, 0x3FD and 0x2E8 decode to UARTs without a line, which answer 0xFF themselves; the other
  // three reach no device.
  for (uint16_t port : {0x80, 0x3F0, 0x2FF, 0x3FD, 0x2E8, 0x22}) EXPECT_EQ(in(port), 0xFF) << std::hex << port;
  out(0x80, 0x12);  // goes nowhere
  EXPECT_EQ(in(0x21), 0xB8) << "the 8259 answers";
}

TEST_F(HardwareTest, OneByteOneInterruptThroughItsVector) {
  open_com1("ab");
  EXPECT_EQ(deliver(), 1);
  EXPECT_EQ(got, "a");
  EXPECT_EQ(deliver(), 1);
  EXPECT_EQ(got, "ab");
  EXPECT_EQ(deliver(), 0);
  EXPECT_EQ(nested, 0) << "nothing is taken inside a handler";
  EXPECT_TRUE(hardware.interrupt_flag()) << "IRET sets IF again";
  EXPECT_FALSE(hardware.pic().in_service());
}

TEST_F(HardwareTest, WhatHoldsAnInterruptBack) {
  struct {
    const char* what;
    void (*change)(pc::Hardware&);
  } cases[] = {
      {"interrupt flag off", [](pc::Hardware& h) { h.set_interrupt_flag(false); }},
      {"IRQ 4 masked", [](pc::Hardware& h) { h.out(pc::Hardware::decode(0x21), 0xB8, 0); }},
      {"OUT2 off", [](pc::Hardware& h) { h.out(pc::Hardware::decode(0x3FC), 0x03, 0); }},
      {"receive interrupt off", [](pc::Hardware& h) { h.out(pc::Hardware::decode(0x3F9), 0x00, 0); }},
  };
  for (auto& c : cases) {
    SetUp();
    open_com1("a");
    c.change(hardware);
    EXPECT_EQ(deliver(), 0) << c.what;
    EXPECT_EQ(got, "") << c.what;
  }
}

TEST_F(HardwareTest, AHandlerWithoutEoiHoldsTheNextOneBack) {
  send_eoi = false;
  open_com1("ab");
  EXPECT_EQ(deliver(), 1);
  EXPECT_EQ(got, "a");
  EXPECT_TRUE(hardware.pic().in_service());
  EXPECT_EQ(deliver(), 0) << "b is due, and waits";
  // b is already in RBR with its line raised, so the EOI alone frees it.
  out(0x20, 0x20);
  EXPECT_EQ(deliver(), 1) << "the EOI lets the next one through";
  EXPECT_EQ(got, "ab");
}

TEST_F(HardwareTest, DlabInterruptsAreCounted) {
  send_eoi = false;  // with DLAB set the handler reads DLL and cannot clear its cause
  open_com1("a");
  // With DLAB set the handler's read of 0x3F8 gives the divisor's low byte and leaves data ready,
  // so the line stays raised; the in-service flag keeps the count at 1.
  out(0x3FB, 0x83);
  now += 1000000;
  hardware.pump_rx(now);
  pc::Hardware::Taken t = hardware.deliver(now);
  EXPECT_EQ(t.interrupts, 1);
  EXPECT_EQ(t.in_dlab, 1);
}

}  // namespace
