#include "platform/model/uart8250.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_line.h"

namespace {

// Registers as a program addresses them (base + n).
enum { RBR = 0, THR = 0, DLL = 0, IER = 1, DLM = 1, IIR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7 };
constexpr uint8_t DR = 0x01, OE = 0x02, THRE = 0x20, TEMT = 0x40;

class Uart8250Test : public ::testing::Test {
 protected:
  void SetUp() override {
    uart = pc::Uart8250();
    auto l = std::make_unique<test::FakeLine>();
    line = l.get();
    uart.attach(std::move(l));
  }
  void set(int reg, uint8_t value) { uart.write(reg, value, now); }
  uint8_t get(int reg) { return uart.read(reg, now); }
  // Bytes come off the line now; the model takes in what is due.
  void arrive(const std::string& bytes) {
    line->arriving += bytes;
    uart.pump_rx(now);
    uart.take_due(now);
  }
  void pass_us(uint64_t us) {
    now += us;
    uart.take_due(now);
  }
  void set_divisor(uint16_t divisor) {
    set(LCR, 0x83);
    set(DLL, static_cast<uint8_t>(divisor & 0xFF));
    set(DLM, static_cast<uint8_t>(divisor >> 8));
    set(LCR, 0x03);
  }

  pc::Uart8250 uart;
  test::FakeLine* line = nullptr;  // owned by the UART
  uint64_t now = 1000000;  // well after the last byte of any line
};

TEST_F(Uart8250Test, InterruptLineNeedsReceiveEnableOut2AndData) {
  struct {
    uint8_t ier, mcr;
    bool byte;
    bool irq;
  } cases[] = {
      {0x01, 0x08, true, true},   // IER bit 0, OUT2, a byte: raised
      {0x01, 0x0B, true, true},   // DTR and RTS change nothing
      {0x01, 0x03, true, false},  // no OUT2: the PC's board keeps the line off the 8259
      {0x00, 0x08, true, false},  // receive interrupt not enabled
      {0x0E, 0x08, true, false},  // only the other sources enabled
      {0x01, 0x08, false, false}, // nothing received
  };
  for (auto& c : cases) {
    SetUp();
    set(IER, c.ier);
    set(MCR, c.mcr);
    if (c.byte) arrive("x");
    EXPECT_EQ(uart.irq(), c.irq) << "IER " << int{c.ier} << " MCR " << int{c.mcr} << " byte " << c.byte;
    EXPECT_EQ(get(IIR), c.irq ? 0x04 : 0x01) << "IIR says the same";
  }
}

TEST_F(Uart8250Test, ReadingRbrClearsDataReadyAndDropsTheLine) {
  set(IER, 0x01);
  set(MCR, 0x08);
  arrive("a");
  EXPECT_EQ(get(LSR) & DR, DR);
  EXPECT_EQ(get(RBR), 'a');
  EXPECT_EQ(get(LSR) & DR, 0);
  EXPECT_FALSE(uart.irq());
  EXPECT_EQ(get(IIR), 0x01);
}

TEST_F(Uart8250Test, ArmedReceiverHoldsTheNextByteForTheHandler) {
  set(IER, 0x01);
  set(MCR, 0x08);
  arrive("ab");
  pass_us(5000);  // "b" is long due
  EXPECT_EQ(get(RBR), 'a');
  EXPECT_EQ(get(LSR), DR | THRE | TEMT) << "b moves in as a is read, and no overrun";
  EXPECT_EQ(get(RBR), 'b');
}

TEST_F(Uart8250Test, UnarmedReceiverOverrunsAndLsrReportsItOnce) {
  arrive("ab");
  pass_us(5000);
  EXPECT_EQ(get(LSR), DR | OE | THRE | TEMT);
  EXPECT_EQ(get(LSR), DR | THRE | TEMT) << "reading LSR clears OE";
  EXPECT_EQ(get(RBR), 'b') << "the later byte overwrote RBR";
}

TEST_F(Uart8250Test, BytesComeDueTenBitsApartAtTheirSpeed) {
  set_divisor(1);  // 115200 baud, 8N1: 86.8 us a byte, the fraction carried
  arrive("abc");
  uint64_t t0 = now;
  struct {
    uint64_t at_us;
    int data;  // RBR's byte if data is ready, else -1
  } looks[] = {{0, 'a'}, {86, -1}, {87, 'b'}, {173, -1}, {174, 'c'}};
  for (auto& l : looks) {
    pass_us(t0 + l.at_us - now);
    bool ready = get(LSR) & DR;
    EXPECT_EQ(ready ? get(RBR) : -1, l.data) << "at +" << l.at_us << " us";
  }
}

// A far end that sends faster than the port listens fills the queue; the
// line's next byte must not wake the clock while there is no room for it,
// or virtual time would stand still.
TEST_F(Uart8250Test, AFullQueueWaitsForRoomNotForTheLine) {
  set(MCR, 0x08);
  set(IER, 0x01);
  line->arriving = std::string(5000, 'x');
  for (int i = 0; i < 20; ++i) uart.pump_rx(now);
  uart.take_due(now);  // the first is in RBR for the handler, the rest come due one by one
  uart.pump_rx(now);
  ASSERT_FALSE(uart.rx_room());
  line->next_event = now;  // more is due from the line at once
  EXPECT_GT(uart.next_event_us(now), now);
  line->takes_bytes = false;
  uart.write(THR, 'a', now);
  uart.pump_tx(now);
  EXPECT_EQ(uart.next_event_us(now), now) << "a byte to send still waits on the line";
}

TEST_F(Uart8250Test, TransmitterEmptyBitsFollowTheHeldByte) {
  EXPECT_EQ(get(LSR), THRE | TEMT);
  line->takes_bytes = false;
  set(THR, 'z');
  EXPECT_EQ(get(LSR), 0) << "the line has not taken it";
  EXPECT_TRUE(uart.tx_waiting());
  line->takes_bytes = true;
  EXPECT_EQ(get(LSR), THRE | TEMT) << "a look at LSR hands it on";
  EXPECT_EQ(line->sent, "z");
}

TEST_F(Uart8250Test, DlabSelectsTheDivisorLatch) {
  set(IER, 0x05);
  set(LCR, 0x83);
  set(DLL, 0x34);
  set(DLM, 0x12);
  EXPECT_EQ(get(DLL), 0x34);
  EXPECT_EQ(get(DLM), 0x12);
  EXPECT_EQ(line->sent, "") << "a write of DLL sends nothing";
  set(LCR, 0x03);
  EXPECT_EQ(get(IER), 0x05) << "IER was left alone";
  EXPECT_EQ(uart.divisor(), 0x1234);
  EXPECT_EQ(get(LCR), 0x03);
}

TEST_F(Uart8250Test, ClosingTheLatchSetsTheLineToTheCrystalOverTheDivisor) {
  struct {
    uint16_t divisor;
    int32_t rate;
  } cases[] = {
      {1, 115200}, {2, 57600}, {6, 19200}, {11, 10472}, {12, 9600}, {13, 8861}, {384, 300}, {0xFFFF, 1},
  };
  for (auto& c : cases) {
    line->speeds.clear();
    set_divisor(c.divisor);
    EXPECT_EQ(line->speeds, std::vector<int32_t>{c.rate}) << "divisor " << c.divisor << ": truncated, not rounded";
  }
}

TEST_F(Uart8250Test, OnlyAWrittenLatchSetsTheSpeedAgain) {
  set_divisor(12);
  line->speeds.clear();
  set(LCR, 0x83);
  set(LCR, 0x03);
  EXPECT_TRUE(line->speeds.empty()) << "opening and closing the latch alone changes nothing";
}

TEST_F(Uart8250Test, ScratchAndModemStatus) {
  set(SCR, 0x5A);
  EXPECT_EQ(get(SCR), 0x5A);
  EXPECT_EQ(get(MSR), 0xB0) << "CTS, DSR and DCD: a line that is there";
}

TEST(Uart8250Absent, ReadsAllOnes) {
  pc::Uart8250 uart;
  for (int reg = 0; reg < 8; ++reg) EXPECT_EQ(uart.read(reg, 0), 0xFF) << reg;
}

// A line that has gone, opened again, takes up where the registers are:
// the speed the latch gives and DTR as MCR has it; nothing of the old
// line's input is left over.
TEST_F(Uart8250Test, ALineTakenUpAgainGetsTheSpeedAndDtrOfTheRegisters) {
  set_divisor(3);
  set(MCR, 0x08);  // OUT2, DTR low
  set(IER, 0x01);
  arrive("ab");
  ASSERT_EQ(line->speeds, std::vector<int32_t>{38400});
  auto next = std::make_unique<test::FakeLine>();
  test::FakeLine* again = next.get();
  uart.reattach(std::move(next));
  EXPECT_EQ(uart.line(), again);
  EXPECT_EQ(again->speeds, std::vector<int32_t>{38400});
  EXPECT_EQ(again->dtrs, std::vector<bool>{false});
  EXPECT_EQ(uart.divisor(), 3);
  EXPECT_EQ(uart.ier(), 0x01);
  EXPECT_EQ(uart.mcr(), 0x08);
  EXPECT_EQ(uart.rx_pending(), 0u);
  EXPECT_FALSE(uart.irq());

  // A speed never set from the latch stays the new line's own.
  pc::Uart8250 fresh;
  fresh.attach(std::make_unique<test::FakeLine>());
  auto other = std::make_unique<test::FakeLine>();
  test::FakeLine* taken = other.get();
  fresh.reattach(std::move(other));
  EXPECT_TRUE(taken->speeds.empty());
  EXPECT_EQ(taken->dtrs, std::vector<bool>{true});
}

}  // namespace
