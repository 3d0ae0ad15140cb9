/*
 * Runs a simulated board behind the COM driver and checks both ends: what the driver reads back,
 * and the BoardState handle that outlives the line. The fixture opens COM1 on a BoardLine at 19200
 * baud; exchange() sends a command one character at a time, and load() uses it around a block of
 * data. A test that needs other options calls wire_board again, which points state at the new
 * board. Output files are written when the line is let go, so tests that read them close the port
 * and reset the machine first.
 */
#include "board/board_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "board/description.h"
#include "platform/lines/open_line.h"
#include "platform/pc.h"
#include "record/target_info.h"
#include "serial/baud_rate.h"
#include "serial/com_port.h"
#include "tests/harness/scripted_keyboard.h"
#include "tests/harness/sim.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_main.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_byte_time.h"

namespace board {
namespace {

constexpr uint64_t kSecond = 1'000'000;

// Turns keep_traffic on because the tests compare state->received and state->sent, which stay
// empty without it.
BoardConfig config_of(const std::string& url) {
  BoardConfig c;
  std::string err;
  EXPECT_TRUE(parse_sim_url(url, &c, &err)) << err;
  c.keep_traffic = true;
  return c;
}

// COM1 wired to a simulated board, on the virtual clock, driven through
// the real COM driver.
class OnBoard : public test::MachineTest {
 protected:
  // The port is closed before the line under it is replaced. A failed ASSERT here returns from
  // this helper alone, and the calling test goes on.
  void wire_board(const std::string& url) {
    com_close(&device);
    pc::sim::attach_line(1, std::make_unique<BoardLine>(config_of(url), &state));
    ASSERT_EQ(com_open(&device, "com1"), 0);
    ASSERT_EQ(com_set_baud(&device, 19200), 19200);
  }
  void SetUp() override {
    test::MachineTest::SetUp();
    wire_board("sim://tarvo11");
  }

  // One command the way the tool talks: a character after 20 ms, then one
  // byte back, until a whole wait passes without one.
  std::string exchange(const std::string& command, int16_t count) {
    // At most one byte is read per character sent, so the rest of the answer is collected after
    // the last character. The first wait that brings nothing ends the exchange, even with part of
    // the command unsent. Each unit of count is one reply timeout, a second unless a test changes
    // it.
    std::string reply;
    for (size_t i = 0;; ) {
      if (i < command.size()) {
        pc::delay(20);
        com_write(&device, &command[i++], 1);
      }
      int b = com_getc(&device, count);
      if (b < 0) return reply;
      reply.push_back(static_cast<char>(b));
    }
  }
  std::string identify() {
    // Seven bytes go out back to back without waiting for an echo; exchange() then sends the
    // closing newline and collects the queued echoes along with the answer.
    com_write(&device, "\n\n\n\n\n\ni", 7);
    return exchange("\n", 1);
  }
  // A block as the tool loads it: the data back to back, a wait for any
  // byte after each one whose address is a multiple of 64, then the CRC.
  std::string load(uint32_t address, const std::string& data, uint64_t* data_us = nullptr) {
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "\nL %#x %zu\n", address, data.size());
    std::string answer = exchange(cmd, 1);
    // A refused load returns its answer without sending data, and *data_us stays untouched.
    if (answer.find("Error:") != std::string::npos) return answer;
    // A leftover byte would satisfy the first flow wait below at once.
    com_flush(&device);
    const uint64_t start = pc::sim::now_us();
    for (size_t i = 0; i < data.size(); ++i) {
      com_write(&device, &data[i], 1);
      // The result of the wait is ignored, so a board that sends no flow byte costs a full wait
      // but does not stop the load.
      if ((address + i) % 64 == 0) {
        com_getc(&device, 1);
        com_flush(&device);
      }
    }
    // Taken before the closing exchange, whose final quiet wait would otherwise count as data
    // time.
    if (data_us) *data_us = pc::sim::now_us() - start;
    return exchange("", 1);
  }

  std::shared_ptr<const BoardState> state;
};

// i * 131 + 7 alone repeats every 256 bytes; the XOR with i >> 8 makes each 256-byte stretch
// differ from its neighbour. Byte 0 is 7, while byte 256 is 7 ^ 1 = 6, so data stored 256 bytes
// off does not match.
std::string pattern(size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s.push_back(static_cast<char>((i * 131 + 7) ^ (i >> 8)));
  return s;
}

// zlib computes the expected value independently of the board's own CRC code. The digits are
// lowercase and padded to eight, as the comparison is by text.
std::string crc_text(const std::string& data) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "CRC: 0x%08lx",
                crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  return buf;
}

TEST_F(OnBoard, AnswersTheWakeTextThroughTheUart) {
  const std::string got = identify();
  // Each of the six newlines comes back as an echo followed by a prompt; then come the echoed
  // command, the description without faults, and the last prompt.
  EXPECT_EQ(got, "\n> \n> \n> \n> \n> \n> i\n" + describe_board(*find_profile("tarvo11"), {}) + "> ");
  EXPECT_EQ(state->received, "\n\n\n\n\n\ni\n");
  EXPECT_EQ(state->sent, got);
  // The exchange ended a whole second after the last byte came in.
  const uint64_t last_in = state->sent_at_us.back() + test::whole_byte_us(19200);
  // sent_at_us holds the start of a byte on the wire, hence the added byte time. The upper bound
  // leaves 2 ms of slack.
  EXPECT_GE(pc::sim::now_us(), last_in + kSecond);
  EXPECT_LT(pc::sim::now_us(), last_in + kSecond + 2000);
}

TEST_F(OnBoard, TheToolsPortStartsAtTheBoardsCommandSpeed) {
  BoardLine fresh(config_of("sim://tarvo11"));
  EXPECT_EQ(fresh.speed(), 19200);
  EXPECT_FALSE(fresh.wants_virtual_clock());
  EXPECT_EQ(fresh.name(), "sim://tarvo11");
  EXPECT_TRUE(BoardLine(config_of("sim://tarvo11?time=virtual")).wants_virtual_clock());
}

TEST_F(OnBoard, AHostThatDoesNotFollowTheSpeedHearsGarbage) {
  // This answer is still readable because it reaches the host at the old speed, although the board
  // has moved to 115200 when the exchange ends.
  EXPECT_NE(exchange("\ndev tty0 115200 8N1\n", 1).find("tty0: 115200 baud, 8N1"), std::string::npos);
  EXPECT_EQ(state->speed, 115200);

  const std::string stale = exchange("i \n", 1);
  EXPECT_FALSE(stale.empty()) << "the echo still paces the command";
  EXPECT_EQ(stale.find("tarvo11"), std::string::npos) << stale;
  EXPECT_EQ(state->received.find("i \n"), std::string::npos);

  ASSERT_EQ(com_set_baud(&device, 115200), 115200);
  exchange("\n", 1);  // clears the garbage the board took into its line
  EXPECT_NE(exchange("i \n", 1).find("Target: tarvo11\n"), std::string::npos);
  // These are the speeds the board took, so the host's own com_set_baud calls add no entry.
  ASSERT_EQ(state->speeds.size(), 2u);
  EXPECT_EQ(state->speeds[0].baud, 19200);
  EXPECT_EQ(state->speeds[1].baud, 115200);
}

TEST_F(OnBoard, ABlockLoadsAtTheLoadSpeedAndItsCrcMatchesZlib) {
  exchange("\ndev tty0 115200 8N1\n", 1);
  ASSERT_EQ(com_set_baud(&device, 115200), 115200);
  EXPECT_EQ(exchange("\nE 0x10020000\n\n\n", 5).find("error"), std::string::npos);
  const std::string data = pattern(1000);
  const std::string closing = load(0x10020000, data);
  // rfind with position 0 matches at the start alone, so the CRC must be the first thing after the
  // data.
  EXPECT_EQ(closing.rfind(crc_text(data), 0), 0u) << closing;
  // The flash is indexed from flash_base, so address 0x10020000 is read at offset 0x20000.
  std::string flash(state->flash.begin() + 0x20000, state->flash.begin() + 0x20000 + 1000);
  EXPECT_EQ(flash, data);
}

// sim:// without trace= keeps no byte with its time: its memory does not
// grow with the download. It still loads and answers alike.
TEST_F(OnBoard, WithoutATraceNoByteIsKept) {
  BoardConfig config = config_of("sim://tarvo11");
  config.keep_traffic = false;
  com_close(&device);
  pc::sim::attach_line(1, std::make_unique<BoardLine>(config, &state));
  ASSERT_EQ(com_open(&device, "com1"), 0);
  ASSERT_EQ(com_set_baud(&device, 19200), 19200);
  EXPECT_EQ(exchange("\nE 0x10020000\n\n\n", 5).find("error"), std::string::npos);
  const std::string data = pattern(1000);
  EXPECT_EQ(load(0x10020000, data).rfind(crc_text(data), 0), 0u);
  EXPECT_EQ(std::string(state->flash.begin() + 0x20000, state->flash.begin() + 0x20000 + 1000), data);
  EXPECT_TRUE(state->received.empty() && state->received_at_us.empty());
  EXPECT_TRUE(state->sent.empty() && state->sent_at_us.empty());
}

TEST_F(OnBoard, WithoutFlowEachPauseWaitsItsWholeSecond) {
  uint64_t with_flow = 0, without = 0;
  exchange("\nE 0x10020000\n\n\n", 5);
  load(0x10020000, pattern(200), &with_flow);  // pauses at 0, 64, 128, 192

  wire_board("sim://tarvo11?no-flow");
  exchange("\nE 0x10020000\n\n\n", 5);
  const std::string closing = load(0x10020000, pattern(200), &without);
  // At ten bits a byte, 200 bytes take about 104 ms at 19200 baud, which leaves some 96 ms for the
  // four waits.
  EXPECT_LT(with_flow, 200 * 1000u) << "200 bytes at 19200 and four short waits";
  // Four waits that run out take 4 s, and the data adds about 0.1 s.
  EXPECT_GE(without, 4 * kSecond);
  EXPECT_LT(without, 5 * kSecond);
  EXPECT_EQ(closing.rfind(crc_text(pattern(200)), 0), 0u) << "slow, but right";
}

TEST_F(OnBoard, LoadingWithoutEraseFailsItsCrc) {
  const std::string data = pattern(256);
  // Nothing has been erased at this address. The load must still end in a CRC line, but with a
  // value other than that of the data sent.
  const std::string closing = load(0x10040000, data);
  EXPECT_EQ(closing.find(crc_text(data)), std::string::npos);
  EXPECT_EQ(closing.rfind("CRC: 0x", 0), 0u);
}

TEST_F(OnBoard, WakeOnDtrNeedsTheDriverToRaiseDtr) {
  wire_board("sim://tarvo11?wake-on-dtr");
  // The line starts with DTR on, so it has to be lowered before the board can see it rise.
  com_set_dtr(&device, 0);
  EXPECT_EQ(identify(), "");
  com_set_dtr(&device, 1);
  EXPECT_NE(identify().find("Target: tarvo11"), std::string::npos);
  ASSERT_EQ(state->dtr_changes.size(), 2u);
  EXPECT_FALSE(state->dtr_changes[0].on);
  EXPECT_TRUE(state->dtr_changes[1].on);
  EXPECT_LT(state->dtr_changes[0].at_us, state->dtr_changes[1].at_us);
}

TEST_F(OnBoard, ASilentBoardTakesTheFirstCharacterOnly) {
  wire_board("sim://tarvo11?silent");
  const uint64_t start = pc::sim::now_us();
  // The first newline gets no echo, so exchange() gives up after five waits and the rest of the
  // command is never sent.
  EXPECT_EQ(exchange("\nE 0x10020000\n\n\n", 5), "");
  EXPECT_EQ(state->received, "\n");
  EXPECT_GE(pc::sim::now_us() - start, 5 * kSecond);
}

// Bytes the tool has handed over are the board's even when the tool lets
// the line go before their line time is over.
TEST_F(OnBoard, WhatWasHandedOverArrivesAfterTheLineIsLetGo) {
  const std::string text = "\nE 0x10020000\n";
  const uint64_t handed_over = pc::sim::now_us();
  com_write(&device, text.data(), static_cast<int16_t>(text.size()));
  com_close(&device);
  pc::sim::reset();  // the machine lets its lines go
  EXPECT_EQ(state->received, text);
  ASSERT_EQ(state->received_at_us.size(), text.size());
  // Fourteen bytes of ten bits at 19200 baud take 7291 us after integer division; the extra 1
  // allows for rounding.
  EXPECT_GE(state->received_at_us.back(), handed_over + text.size() * 10'000'000 / 19200 - 1)
      << "each byte at its line time";
}

TEST_F(OnBoard, TheImageAndTraceAreWrittenWhenTheLineIsLetGo) {
  const test::TempDir dir("image");
  const std::string path = dir / "flash.img";
  const std::string trace_path = dir / "trace";
  line::OpenError err;
  // Opening by address gives no state handle, so the checks below rely on the two files.
  auto line = pc::open_line("sim://pewit16?image=" + path + "&trace=" + trace_path, &err);
  ASSERT_TRUE(line) << err.why;
  com_close(&device);
  pc::sim::attach_line(1, std::move(line));
  ASSERT_EQ(com_open(&device, "com1"), 0);
  EXPECT_EQ(exchange("\nE 0x4000\n\n\n", 5).find("error"), std::string::npos);
  com_close(&device);
  pc::sim::reset();  // the machine lets its lines go

  const std::string image = test::read_file(path);
  ASSERT_EQ(image.size(), 128u * 1024);
  EXPECT_EQ(image.substr(0x4000, 0x4000), std::string(0x4000, '\xff'));
  // The first and last bytes of the flash and the neighbours of the erased block, 0x3fff and
  // 0x8000, must keep their old contents.
  for (uint32_t i : {0u, 1u, 0x3fffu, 0x8000u, 0x1ffffu})
    EXPECT_EQ(static_cast<uint8_t>(image[i]), old_image_byte(i)) << i;
  // The command went in, and its echo came back after it.
  const std::string trace = test::read_file(trace_path);
  std::string in, out;
  unsigned long long t = 0, last_in = 0, first_out = 0;
  char dir_char = 0;
  unsigned byte = 0;
  // Each trace line holds a decimal time, a direction and a hex byte. std::dec restores the base
  // before the next time is read.
  for (std::istringstream lines(trace); lines >> t >> dir_char >> std::hex >> byte >> std::dec;) {
    if (dir_char == 'r') {
      in += static_cast<char>(byte);
      last_in = t;
    } else {
      // Tested before the append below, so first_out keeps the time of the first byte sent.
      if (out.empty()) first_out = t;
      out += static_cast<char>(byte);
    }
  }
  EXPECT_EQ(in, "\nE 0x4000\n\n\n");
  EXPECT_NE(out.find("E 0x4000"), std::string::npos) << out;
  EXPECT_GT(last_in, first_out) << "each character is echoed as it comes";
}

// flash=FILE: the board runs on from the flash an earlier one wrote with
// image=, so that one run can follow another on the same flash.
TEST_F(OnBoard, AFlashRunsOnFromTheImageItIsGiven) {
  const test::TempDir dir("flash");
  const std::string before = dir / "before.img";
  const std::string after = dir / "after.img";
  std::string image(128u * 1024, '\0');
  // The byte at 0x4000 is 3, not 0xff, so the erase visibly changes the block.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 3);
  dir.put("before.img", image);
  line::OpenError err;
  auto line = pc::open_line("sim://pewit16?flash=" + before + "&image=" + after, &err);
  ASSERT_TRUE(line) << err.why;
  com_close(&device);
  pc::sim::attach_line(1, std::move(line));
  ASSERT_EQ(com_open(&device, "com1"), 0);
  EXPECT_EQ(exchange("\nE 0x4000\n\n\n", 5).find("error"), std::string::npos);
  com_close(&device);
  pc::sim::reset();

  std::string expected = image;
  expected.replace(0x4000, 0x4000, std::string(0x4000, '\xff'));
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two 128 KB strings.
  EXPECT_TRUE(test::read_file(after) == expected) << "the given flash, with the block erased";

  // An image of another size is another board's: said, and no board.
  for (const std::string& size : {std::string(), std::string(1000, 'x'), image + "x"}) {
    dir.put("wrong.img", size);
    EXPECT_FALSE(pc::open_line("sim://pewit16?flash=" + (dir / "wrong.img"), &err));
    EXPECT_NE(err.why.find("not the flash's 131072"), std::string::npos) << err.why;
  }
  EXPECT_FALSE(pc::open_line("sim://pewit16?flash=" + (dir / "missing.img"), &err));
  EXPECT_NE(err.why.find("cannot read the image"), std::string::npos) << err.why;
}

TEST(OpenLine, SimAddressesOpenTheBoardOrSayWhyNot) {
  line::OpenError err;
  auto line = pc::open_line("sim://orvix9?time=virtual&flood=10", &err);
  ASSERT_TRUE(line) << err.why;
  EXPECT_TRUE(line->wants_virtual_clock());
  EXPECT_EQ(line->speed(), 19200);
  // The name leaves out the options given in the address.
  EXPECT_EQ(line->name(), "sim://orvix9");

  EXPECT_FALSE(pc::open_line("sim://tarvo99", &err));
  EXPECT_NE(err.why.find("the boards are pewit16, tarvo11, tarvo44, orvix9"), std::string::npos) << err.why;
  // An image path that cannot be written is refused at opening, before a run whose result would be
  // lost.
  EXPECT_FALSE(pc::open_line("sim://tarvo11?image=/nonexistent-dir/x.img", &err));
  EXPECT_NE(err.why.find("/nonexistent-dir/x.img"), std::string::npos) << err.why;
  EXPECT_NE(err.why.find("No such file or directory"), std::string::npos) << err.why;
}

// The same board on the host's clock: what sim:// without time=virtual is.
class OnBoardInRealTime : public OnBoard {
 protected:
  // Replaces the base SetUp instead of calling it, so the clock, the other ports and the keyboard
  // are set here. target_info is global and is saved before its timeout is changed.
  void SetUp() override {
    saved_ = target_info;
    pc::sim::use_real_clock();
    for (int unit = 2; unit <= 4; ++unit) pc::sim::detach_line(unit);
    pc::sim::set_keyboard(pc::make_scripted_keyboard({}));
    wire_board("sim://tarvo44");
    target_info.reply_timeout = 100'000;  // a quiet tenth of a second ends an answer
  }
  void TearDown() override {
    com_close(&device);
    target_info = saved_;
    pc::sim::reset();
  }
  TargetInfo saved_{};
};

TEST_F(OnBoardInRealTime, IdentifiesAndSwitches) {
  EXPECT_NE(identify().find("Target: tarvo44\n"), std::string::npos);
  // The prompt must follow "8N1" directly, which ties the match to the end of the answer.
  EXPECT_NE(exchange("\ndev tty0 38400 8N1\n", 1).find("8N1\n> "), std::string::npos);
  ASSERT_EQ(com_set_baud(&device, 38400), 38400);
  EXPECT_NE(exchange("i \n", 1).find("Target: tarvo44\n"), std::string::npos);
}

}  // namespace
}  // namespace board
