/*
 * Runs the COM port driver against a simulated PC whose clock, UARTs, interrupt controller and
 * vectors can be inspected. Most tests open a port, let the far end of the line send at a chosen
 * simulated time, and compare what com_getc returns with the simulator's state and counters.
 * clear_stats restarts those counters, so where it stands decides which accesses and waits are
 * counted. The tests of Ctrl-Break end the program, so they run as death tests and are judged by
 * exit status and stderr.
 */
#include "serial/com_port.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/model/com_wiring.h"
#include "platform/pc.h"
#include "platform/model/pic8259.h"
#include "platform/host/signals.h"
#include "serial/port_table.h"
#include "tests/support/case_name.h"
#include "tests/support/machine_fixture.h"

namespace {

using test::MachineTest;

// The controller's mask as it stands with no port open; a close has to bring it back.
constexpr uint8_t kBiosMask = pc::Pic8259::kBiosMask;

// The four ports share these two vectors: com1 and com3 use 0x0C, com2 and com4 use 0x0B.
bool vectors_untouched() {
  return pc::getvect(0x0B) == pc::sim::original_vector(0x0B) &&
         pc::getvect(0x0C) == pc::sim::original_vector(0x0C);
}

// Reads a log back from its start. The flush brings out bytes still buffered, and reading by
// character keeps NULs that a C string would cut off.
std::string contents(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  return s;
}

using ComPort = MachineTest;

// The tool's table and the PC it runs on must agree on every port.
TEST(PortTable, AgreesWithTheWiringOfThePc) {
  for (int unit = 1; unit <= 4; ++unit) {
    SCOPED_TRACE(unit);
    EXPECT_EQ(port_table[unit].io_base, pc::kComWiring[unit].base);
    EXPECT_EQ(port_table[unit].vector, pc::sim::com_vector(unit));
    // The mask is one bit, at the position of the IRQ number: IRQ 4 gives 0x10.
    EXPECT_EQ(port_table[unit].irq_mask, 1u << pc::kComWiring[unit].irq);
  }
}

TEST_F(ComPort, AcceptsOnlyComOneToFour) {
  for (int unit = 1; unit <= 4; ++unit) {
    std::string name = "com" + std::to_string(unit);
    ASSERT_EQ(com_open(&device, name.c_str()), 0) << name;
    EXPECT_EQ(device.unit, unit);
    EXPECT_EQ(rx_ring.active_unit, unit);
    com_close(&device);
  }
  // Counting starts after the successful opens, so that only the refused names are measured.
  pc::sim::clear_stats();
  // Both the length and the case of a name matter: "com12" fails because name[4] is not the NUL,
  // "COM1" already at its first character.
  for (const char* bad : {"com0", "com5", "com9", "COM1", "Com1", "com", "com12", "com1 ", ""}) {
    EXPECT_EQ(com_open(&device, bad), -1) << '"' << bad << '"';
    EXPECT_EQ(device.unit, 0) << bad;
  }
  EXPECT_EQ(pc::sim::stats().port_accesses, 0u) << "a refused name must touch nothing";
  EXPECT_TRUE(vectors_untouched());
  EXPECT_EQ(pc::sim::pic_mask(), kBiosMask);
}

// One port with the vector com_open must hook and the controller mask bit it must clear.
struct PortCase {
  const char* name;
  int vector;
  uint8_t irq_bit;
};

class OpenClose : public MachineTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(OpenClose, HooksTheLineAndGivesItBack) {
  const PortCase& c = GetParam();
  int unit = c.name[3] - '0';
  // Taken before the open, so the test can tell that OUT2 alone is added and later removed again.
  uint8_t mcr_before = pc::sim::uart(unit).mcr;

  ASSERT_EQ(com_open(&device, c.name), 0);
  EXPECT_EQ(pc::getvect(c.vector), &com_isr);
  // A cleared mask bit lets the IRQ through; for com1 that is bit 0x10.
  EXPECT_EQ(pc::sim::pic_mask(), kBiosMask & ~c.irq_bit);
  EXPECT_EQ(pc::sim::uart(unit).ier, 0x01);
  EXPECT_EQ(pc::sim::uart(unit).mcr, mcr_before | kMcrOut2) << "only OUT2 may change";

  com_close(&device);
  EXPECT_EQ(device.unit, 0);
  EXPECT_EQ(rx_ring.active_unit, 0);
  EXPECT_EQ(pc::getvect(c.vector), pc::sim::original_vector(c.vector));
  EXPECT_EQ(pc::sim::pic_mask(), kBiosMask);
  EXPECT_EQ(pc::sim::uart(unit).ier, 0x00);
  EXPECT_EQ(pc::sim::uart(unit).mcr, mcr_before) << "DTR and RTS keep their state";
}

// Ports that share an IRQ have the same vector and bit, but their UART registers are checked
// separately by unit.
INSTANTIATE_TEST_SUITE_P(Ports, OpenClose,
                         ::testing::Values(PortCase{"com1", 0x0C, 0x10}, PortCase{"com2", 0x0B, 0x08},
                                           PortCase{"com3", 0x0C, 0x10}, PortCase{"com4", 0x0B, 0x08}),
                         [](const ::testing::TestParamInfo<PortCase>& i) { return std::string(i.param.name); });

// With the line gone LSR reads 0xFF, and com_open returns before it touches the ring, the vector
// or the mask.
TEST_F(ComPort, PortWithoutLineIsRefusedAndNothingChanges) {
  pc::sim::detach_line(3);
  EXPECT_EQ(com_open(&device, "com3"), -1);
  EXPECT_EQ(device.unit, 0);
  EXPECT_EQ(rx_ring.active_unit, 0);
  EXPECT_TRUE(vectors_untouched());
  EXPECT_EQ(pc::sim::pic_mask(), kBiosMask);
}

// Unit 0 stands for closed, and com_close_unit returns on it before its first register access.
TEST_F(ComPort, CloseOfAClosedDeviceTouchesNothing) {
  com_close(&device);
  com_close_unit(0);
  EXPECT_EQ(pc::sim::stats().port_accesses, 0u);
}

// A wait factor and a timeout whose product is the budget, with the number of one-millisecond
// steps expected from it.
struct WaitCase {
  int16_t count;
  int32_t reply_timeout;
  uint64_t waits;
};

class GetcWait : public MachineTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(GetcWait, SpendsTheBudgetInMillisecondSteps) {
  const WaitCase& c = GetParam();
  ASSERT_EQ(com_open(&device, "com1"), 0);
  target_info.reply_timeout = c.reply_timeout;
  // The open's own activity is left out, so irq_delays counts just the steps of the one read
  // below.
  pc::sim::clear_stats();
  EXPECT_EQ(com_getc(&device, c.count), -1);
  EXPECT_EQ(pc::sim::stats().irq_delays, c.waits);
  // The steps must be the kind an interrupt can end; a plain delay would sleep past an arriving
  // byte.
  EXPECT_EQ(pc::sim::stats().delays, 0u);
}

// Zero or negative budgets do not wait at all, while two negative factors make a positive one: -3
// times -1000 is 3000, three steps. A started millisecond counts as a whole step, so 1500 takes
// two and 12,704 takes 13.
INSTANTIATE_TEST_SUITE_P(Budgets, GetcWait,
                         ::testing::Values(WaitCase{1, 1000000, 1000}, WaitCase{5, 1000000, 5000},
                                           WaitCase{0, 1000000, 0}, WaitCase{-1, 1000000, 0},
                                           WaitCase{1, 1500, 2}, WaitCase{3, 1000, 3},
                                           WaitCase{-3, -1000, 3},
                                           // 30000 × 143166 keeps 12,704 in 32 bits
                                           WaitCase{30000, 143166, 13}),
                         [](const ::testing::TestParamInfo<WaitCase>& i) {
                           return test::case_name(std::to_string(i.param.count) + " times " +
                                                  std::to_string(i.param.reply_timeout) + "us");
                         });

// The last look after the final step happens only when the budget was not a
// whole number of milliseconds: a byte landing in that last step is taken
// with 1.5 ms, and left in the ring with 2 ms.
TEST_F(ComPort, LooksOnceMoreAfterAPartialLastStep) {
  ASSERT_EQ(com_open(&device, "com1"), 0);
  const uint64_t t0 = pc::sim::now_us();
  // Ten bits a character at 115200 baud, cut down to 86 µs.
  const uint64_t char_us = 10'000'000 / 115200;

  target_info.reply_timeout = 1500;
  // The sending starts one character time early, so that the byte is complete at 1900 µs, inside
  // the second step.
  wire[1]->far_sends(t0 + 1900 - char_us, "A");
  EXPECT_EQ(com_getc(&device, 1), 'A');

  const uint64_t t1 = pc::sim::now_us();
  // Two steps bring this budget to exactly 0, and com_getc returns without looking at the ring
  // again.
  target_info.reply_timeout = 2000;
  wire[1]->far_sends(t1 + 1900 - char_us, "B");
  EXPECT_EQ(com_getc(&device, 1), -1);
  // A count of 0 gives no budget, so this takes what is already in the ring without waiting.
  EXPECT_EQ(com_getc(&device, 0), 'B') << "the byte waits in the ring";
}

// The step of a receive wait ends when the byte arrives, not at the next
// whole millisecond: the 64-byte pause of a load waits on exactly this.
TEST_F(ComPort, AWaitingReadReturnsWhenTheByteArrives) {
  ASSERT_EQ(com_open(&device, "com1"), 0);
  const uint64_t char_us = 10'000'000 / 115200;
  const uint64_t t0 = pc::sim::now_us();
  wire[1]->far_sends(t0 + 1300 - char_us, "A");  // its last bit at t0 + 1300
  EXPECT_EQ(com_getc(&device, 1), 'A');
  // The first step runs its full 1000 µs and the second is cut short after 300; whole steps would
  // end at 2000.
  EXPECT_NEAR(static_cast<double>(pc::sim::now_us() - t0), 1300.0, 20.0);
}

// Whatever the UART held from before the open (a byte in RBR, an overrun
// in LSR) is dropped: the first byte handed out is one received after.
TEST_F(ComPort, LeftoversFromBeforeTheOpenAreDropped) {
  const uint16_t base = port_table[1].io_base;
  pc::inportb(base + kLsr);  // the line is wired up at the first access
  wire[1]->far_sends(pc::sim::now_us(), "old");
  pass_ms(5);  // nobody reads: "d" sits in RBR over "o" and "l"
  ASSERT_EQ(com_open(&device, "com1"), 0);
  // These two LSR bits are data ready and overrun; com_open clears them by reading RBR and then
  // LSR.
  EXPECT_EQ(pc::inportb(base + kLsr) & 0x03, 0) << "data ready or overrun left standing";
  EXPECT_EQ(com_getc(&device, 0), -1);
  wire[1]->far_sends(pc::sim::now_us(), "n");
  EXPECT_EQ(com_getc(&device, 1), 'n');
}

TEST_F(ComPort, EveryByteValueComesThrough) {
  ASSERT_EQ(com_open(&device, "com1"), 0);
  std::string all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<char>(v));
  wire[1]->far_sends(pc::sim::now_us(), all);
  // Bytes come back as 0 to 255, so 0xFF is 255 and cannot be mistaken for the -1 of a timeout.
  for (int v = 0; v < 256; ++v) ASSERT_EQ(com_getc(&device, 1), v);
  EXPECT_EQ(com_getc(&device, 0), -1);
}

// Head equal to tail means empty, so one of the 2048 slots has to stay free.
TEST_F(ComPort, RingHoldsTwoThousandFortySevenBytes) {
  ASSERT_EQ(com_open(&device, "com1"), 0);
  std::string burst;
  // Steps of 7 run through all 256 byte values before repeating, so a lost or doubled byte shows
  // up as a mismatch at its index.
  for (int i = 0; i < 2047; ++i) burst.push_back(static_cast<char>(i * 7));
  wire[1]->far_sends(pc::sim::now_us(), burst);
  // At 115200 baud the burst takes about 178 ms, so it has fully arrived before the first read.
  pass_ms(400);
  for (int i = 0; i < 2047; ++i) ASSERT_EQ(com_getc(&device, 0), static_cast<uint8_t>(i * 7)) << i;
  EXPECT_EQ(com_getc(&device, 0), -1);
}

// The 2048th byte brings head round to tail, which reads as empty, so the whole burst is gone. The
// indices still agree, and bytes that come later are delivered in order.
TEST_F(ComPort, TheByteAfterAFullRingEmptiesIt) {
  ASSERT_EQ(com_open(&device, "com1"), 0);
  wire[1]->far_sends(pc::sim::now_us(), std::string(2048, 'x'));
  pass_ms(400);
  EXPECT_EQ(com_getc(&device, 0), -1) << "2047 unread and one more: the ring reads empty";
  wire[1]->far_sends(pc::sim::now_us(), "yz");
  EXPECT_EQ(com_getc(&device, 1), 'y');
  EXPECT_EQ(com_getc(&device, 1), 'z');
}

TEST_F(ComPort, WriteHandsEveryByteToTheLineAndNothingForEmptyLengths) {
  ASSERT_EQ(com_open(&device, "com1"), 0);
  FILE* tx = std::tmpfile();
  target_info.tx_log = tx;
  // The length decides how much is sent, so the NUL in the middle goes out and is logged like
  // other bytes.
  EXPECT_EQ(com_write(&device, "ab\0\xff", 4), 0);
  EXPECT_EQ(com_write(&device, "zz", 0), 0);
  EXPECT_EQ(com_write(&device, "zz", -1), 0);
  pass_ms(1);  // the last byte may still wait in THR for the wire
  EXPECT_EQ(rec[1]->sent, std::string("ab\0\xff", 4));
  EXPECT_EQ(contents(tx), std::string("ab\0\xff", 4));
  // The record lets go of the file before it is closed, so no later byte is logged to a closed
  // FILE.
  target_info.tx_log = nullptr;
  std::fclose(tx);
}

TEST_F(ComPort, WriteWaitsForTheTransmitterWithoutSpinning) {
  speed_ = 300;  // 33 ms a character
  // The line takes its speed when the fixture is set up, so the fixture is built again for 300
  // baud to apply.
  TearDown();
  SetUp();
  ASSERT_EQ(com_open(&device, "com1"), 0);
  pc::sim::clear_stats();
  uint64_t t0 = pc::sim::now_us();
  com_write(&device, "0123456789", 10);
  uint64_t elapsed_ms = (pc::sim::now_us() - t0) / 1000;
  // THR and the wire each hold one: the call returns with the last byte
  // in the UART, not yet on the line.
  EXPECT_EQ(rec[1]->sent, "012345678");
  // '0' goes to the wire and '1' into THR without a wait; '2' to '9' each wait one character time,
  // eight in all or about 266 ms.
  EXPECT_GE(elapsed_ms, 8 * 33u) << "each byte waits for the one before";
  // For 266 ms the limit is 848 accesses; a loop that polled without letting time pass would go
  // far beyond it.
  EXPECT_LT(pc::sim::stats().port_accesses, 3 * elapsed_ms + 50) << "LSR polls must wait, not spin";
  // Longer than one 33 ms character, so the byte left in THR reaches the line.
  pass_ms(40);
  EXPECT_EQ(rec[1]->sent, "0123456789");
}

TEST_F(ComPort, FlushDiscardsWithoutLogging) {
  ASSERT_EQ(com_open(&device, "com1"), 0);
  FILE* rx = std::tmpfile();
  target_info.rx_log = rx;
  wire[1]->far_sends(pc::sim::now_us(), "old");
  pass_ms(5);
  EXPECT_EQ(com_flush(&device), 0);
  // Logging happens in com_getc as a byte is taken out, so bytes thrown away by the flush never
  // reach the log.
  EXPECT_EQ(com_getc(&device, 0), -1);
  wire[1]->far_sends(pc::sim::now_us(), "n");
  EXPECT_EQ(com_getc(&device, 1), 'n');
  EXPECT_EQ(contents(rx), "n");
  target_info.rx_log = nullptr;
  std::fclose(rx);
}

TEST_F(ComPort, DtrFollowsBitZeroOnly) {
  ASSERT_EQ(com_open(&device, "com2"), 0);
  // The expected MCR without DTR, read after the open so that it includes OUT2.
  uint8_t others = pc::sim::uart(2).mcr & 0xFE;
  // 2 is nonzero but has bit 0 clear, so DTR drops; 3 has bit 0 set and raises it.
  com_set_dtr(&device, 2);
  EXPECT_FALSE(rec[2]->dtr);
  EXPECT_EQ(pc::sim::uart(2).mcr, others);
  com_set_dtr(&device, 3);
  EXPECT_TRUE(rec[2]->dtr);
  EXPECT_EQ(pc::sim::uart(2).mcr, others | 1);
  com_close(&device);
  EXPECT_TRUE(rec[2]->dtr) << "closing leaves DTR as it was";
}

TEST_F(ComPort, ReopenStartsWithAnEmptyRing) {
  ASSERT_EQ(com_open(&device, "com1"), 0);
  wire[1]->far_sends(pc::sim::now_us(), "left over");
  pass_ms(5);
  com_close(&device);
  // If the close had left com_isr in the vector, this open would save it as the old one and the
  // last check would fail.
  ASSERT_EQ(com_open(&device, "com1"), 0);
  EXPECT_EQ(com_getc(&device, 0), -1);
  wire[1]->far_sends(pc::sim::now_us(), "new");
  EXPECT_EQ(com_getc(&device, 1), 'n');
  com_close(&device);
  EXPECT_TRUE(vectors_untouched()) << "the second open saved the system's vector, not com_isr";
}

TEST_F(ComPort, LogsHoldExactlyTheTraffic) {
  ASSERT_EQ(com_open(&device, "com1"), 0);
  FILE* rx = std::tmpfile();
  FILE* tx = std::tmpfile();
  target_info.rx_log = rx;
  target_info.tx_log = tx;
  // The wire echoes: what is sent comes back and is taken byte by byte.
  const std::string out("hi\0\r\n\xff", 6);
  // One call for each byte, so a NUL is sent like the rest.
  for (char c : out) com_write(&device, &c, 1);
  std::string got;
  // The loop ends with the first read that times out, once the echo has been used up.
  for (int b; (b = com_getc(&device, 1)) != -1;) got.push_back(static_cast<char>(b));
  EXPECT_EQ(got, out);
  EXPECT_EQ(contents(tx), out);
  EXPECT_EQ(contents(rx), out);
  target_info.rx_log = target_info.tx_log = nullptr;
  std::fclose(rx);
  std::fclose(tx);
}

// The stream the break message goes to notes how the port looked at the
// moment of writing, so the order "shut first, then say it" is visible.
ssize_t note_state(void*, const char* buf, size_t n) {
  // The vector 0x0C and mask bit 0x10 looked at here are those of com1, the port the death test
  // opens.
  std::string note = "[ier=" + std::to_string(pc::sim::uart(1).ier) +
                     " vector=" + (pc::getvect(0x0C) == pc::sim::original_vector(0x0C) ? "bios" : "hooked") +
                     " masked=" + std::to_string((pc::sim::pic_mask() & 0x10) != 0) + "]";
  // Written straight to descriptor 2, because stderr is now this very stream and printing to it
  // would come back here.
  [[maybe_unused]] ssize_t w = write(2, note.data(), note.size());
  return write(2, buf, n);
}

// Called only inside a death test's child process, so the test program itself keeps its stderr.
void replace_stderr_with_note_stream() {
  cookie_io_functions_t io{};
  io.write = note_state;
  FILE* f = fopencookie(nullptr, "w", io);
  // Without a buffer the message reaches note_state during the fputs, and the note shows the port
  // as it was at that moment.
  setvbuf(f, nullptr, _IONBF, 0);
  stderr = f;
}

using ComPortDeathTest = MachineTest;

TEST_F(ComPortDeathTest, CtrlBreakShutsThePortBeforeItSaysSo) {
  EXPECT_EXIT(
      {
        com_open(&device, "com1");
        replace_stderr_with_note_stream();
        on_ctrl_break();
      },
      ::testing::ExitedWithCode(1), "\\[ier=0 vector=bios masked=1\\]\nUser abort!\n");
}

// The handler stays installed after a close, but active_unit is 0, so it only prints the message
// and exits.
TEST_F(ComPortDeathTest, CtrlBreakAfterCloseSaysTheSame) {
  EXPECT_EXIT(
      {
        com_open(&device, "com1");
        com_close(&device);
        on_ctrl_break();
      },
      ::testing::ExitedWithCode(1), "^\nUser abort!\n$");
}

// The break falls due 5 ms into the read's wait. If the wait survived it, the child would leave
// with status 3 and the extra text, and both checks would fail.
TEST_F(ComPortDeathTest, BreakDuringAWaitEndsTheProgram) {
  EXPECT_EXIT(
      {
        com_open(&device, "com1");
        pc::sim::set_keyboard(pc::make_scripted_keyboard({{pc::sim::now_us() + 5000, "", true}}));
        com_getc(&device, 1);
        std::fputs("not reached\n", stderr);
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "^\nUser abort!\n$");
}

// com_open is what installs on_ctrl_break; with no open before it, the break must kill the process
// by SIGINT and not exit with status 1.
TEST_F(ComPortDeathTest, BreakBeforeAnyOpenIsTheSystemsOwn) {
  EXPECT_EXIT(
      {
        // The system's own action is SIGINT's default, which a test run in
        // the background did not inherit: the handlers take it up again
        // from the default.
        signal(SIGINT, SIG_DFL);
        pc::install_signal_handlers();
        pc::sim::set_keyboard(pc::make_scripted_keyboard({{pc::sim::now_us() + 5000, "", true}}));
        pc::delay(10);
        std::exit(3);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
