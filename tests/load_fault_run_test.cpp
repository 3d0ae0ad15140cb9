// Loads that go wrong at the board's end, each shown by one of its fault
// knobs: what the user is told, the status, what crossed the line and what
// the flash holds. The file spans two blocks, so that a failure in the
// first shows that the second is never touched.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "board/monitor.h"
#include "tests/support/board_run.h"

namespace {

using test::BoardRun;
using test::erase_bytes;
using test::hex;
using test::load_bytes;
using test::RunResult;
using test::switch_bytes;
using test::wake_bytes;
using test::zlib_crc;

constexpr uint32_t kFirst = 0x1008fe00;   // 512 bytes to the block's end
constexpr uint32_t kSecond = 0x10090000;  // the other 488

const std::string kRom = test::image_bytes(1000);
const std::string kFirstBlock = kRom.substr(0, 512);
const std::string kSecondBlock = kRom.substr(512);

std::string told_before_load() {
  return "Comm. device name:  com1\n" + test::shown_description(test::profile("tarvo11"), 115200) +
         "Now downloading: rom.bin @ 0x1008fe00\n";
}

bool erased(const board::BoardState& st, uint32_t from, uint32_t to) {
  return test::flash_text(st, from, to - from) == std::string(to - from, '\xff');
}

std::string flipped(std::string bytes, size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

TEST(LoadFaultRun, EachFailureSaysWhyAndStopsTheFile) {
  const std::string erase_first = "Erasing block @ 0x1008fe00\n";
  const std::string crc_error = "Error: CRC error. Expected " + hex(zlib_crc(kFirstBlock)) + ", got " +
                                hex(zlib_crc(flipped(kFirstBlock, 5))) + ".\n";
  const std::string loaded_first = erase_bytes(kFirst) + load_bytes(kFirst, 512) + kFirstBlock;
  struct {
    const char* knob;
    std::string out;      // after the announcement
    std::string err;
    std::string traffic;  // after the switch to the load speed
    std::function<bool(const board::BoardState&)> flash;
  } cases[] = {
      {"erase-error", erase_first + "Error: Cannot erase block at address 0x1008fe00\n", "",
       erase_bytes(kFirst) + switch_bytes(19200),
       [](const board::BoardState& st) { return test::holds_old_image(st, 0x10088000, 0x10098000); }},
      {"load-error", erase_first + "Error: Got error from target:  the flash is write-protected\n", "",
       erase_bytes(kFirst) + load_bytes(kFirst, 512) + switch_bytes(19200),
       [](const board::BoardState& st) {
         return erased(st, 0x10088000, 0x10090000) && test::holds_old_image(st, 0x10090000, 0x10098000);
       }},
      {"flip-bit=5", erase_first + crc_error, "Downloading: 999    \r", loaded_first + switch_bytes(19200),
       [](const board::BoardState& st) {
         return test::flash_text(st, kFirst, 512) == flipped(kFirstBlock, 5) &&
                test::holds_old_image(st, 0x10090000, 0x10098000);
       }},
      {"no-crc", erase_first + "Error: Failed to get the CRC\n", "Downloading: 999    \r",
       loaded_first + switch_bytes(19200),
       [](const board::BoardState& st) {
         return test::flash_text(st, kFirst, 512) == kFirstBlock && test::holds_old_image(st, 0x10090000, 0x10098000);
       }},
      // The board still waits for the byte it lost: no CRC in time. The
      // next command's line feed ends its block, and the way back works.
      {"drop-byte=5", erase_first + "Error: Failed to get the CRC\n", "Downloading: 999    \r",
       loaded_first + switch_bytes(19200),
       [](const board::BoardState& st) {
         return test::flash_text(st, kFirst, 511) == kFirstBlock.substr(0, 5) + kFirstBlock.substr(6);
       }},
      // Silent for good: every later pause waits out its second; the
      // request to go back and the confirmation each get out their first
      // character only.
      {"die-after=100", erase_first + "Error: Failed to get the CRC\n",
       "Downloading: 999    \rError: Cannot reset to command baud rate\n", loaded_first + "\n" + "i",
       [](const board::BoardState& st) {
         return test::flash_text(st, kFirst, 100) == kFirstBlock.substr(0, 100) && erased(st, kFirst + 100, 0x10090000);
       }},
  };
  for (auto& c : cases) {
    BoardRun board(std::string("tarvo11?") + c.knob);
    board.put("rom.bin", kRom);
    RunResult r = board.run({"-l", "rom.bin@0x1008FE00"});
    EXPECT_EQ(r.status, 1) << c.knob;
    EXPECT_EQ(r.out, told_before_load() + c.out) << c.knob;
    EXPECT_EQ(r.err, c.err) << c.knob;
    EXPECT_EQ(r.olog, wake_bytes(1) + switch_bytes(115200) + c.traffic) << c.knob;
    EXPECT_TRUE(c.flash(r.boards[1])) << c.knob;
    EXPECT_EQ(r.ports[1].ier, 0) << c.knob << ": the run came to its end";
  }
}

// The pause after every 64th address ends with the board's flow byte; a
// board that sends none costs a second each time, and the load still
// succeeds. The second runs from when the tool handed the byte over; the
// 64 bytes handed over with it may still be on their way then.
TEST(LoadFaultRun, WithoutFlowEachPauseWaitsItsSecond) {
  struct {
    const char* board;
    double pause_ms;
  } cases[] = {{"tarvo11", 0.5}, {"tarvo11?no-flow", 1000.0}};
  constexpr double kStillOnTheWayMs = 64 * 10 / 115.2;
  for (auto& c : cases) {
    BoardRun board(c.board);
    board.put("rom.bin", kRom);
    RunResult r = board.run({"-l", "rom.bin@0x1008FE00"});
    EXPECT_EQ(r.status, 0) << c.board;
    const board::BoardState& st = r.boards[1];
    EXPECT_EQ(test::flash_text(st, kFirst, 1000), kRom) << c.board;
    EXPECT_EQ(r.ilog, st.sent) << c.board;
    int pauses = 0;
    for (const auto& [command, start, length] :
         {std::tuple{load_bytes(kFirst, 512), kFirst, 512u}, std::tuple{load_bytes(kSecond, 488), kSecond, 488u}}) {
      const size_t from = st.received.find(command) + command.size();
      ASSERT_LE(from + length, st.received.size()) << c.board;
      for (uint32_t i = 0; i + 1 < length; ++i) {
        const double gap_ms = (st.received_at_us[from + i + 1] - st.received_at_us[from + i]) / 1000.0;
        if ((start + i) % 64 == 0) {
          ++pauses;
          EXPECT_GE(gap_ms, c.pause_ms - kStillOnTheWayMs - 0.5) << c.board << " after address " << hex(start + i);
          EXPECT_LE(gap_ms, c.pause_ms + 0.5) << c.board << " after address " << hex(start + i);
        } else {
          EXPECT_LT(gap_ms, 0.2) << c.board << " after address " << hex(start + i) << ": back to back at 115200";
        }
      }
    }
    EXPECT_EQ(pauses, 8 + 8) << c.board << ": eight pauses in each block";
  }
}

// Chatter behind every answer: a little is read and logged like any other
// answer; more than a reply can hold leaves the rest for the next one, and
// the talk outlasts the way to the load speed.
TEST(LoadFaultRun, ABoardThatChatters) {
  {
    BoardRun board("tarvo11?flood=100");
    board.put("rom.bin", kRom);
    RunResult r = board.run({"-l", "rom.bin@0x1008FE00"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.olog, wake_bytes(1) + switch_bytes(115200) + erase_bytes(kFirst) + load_bytes(kFirst, 512) +
                          kFirstBlock + erase_bytes(kSecond) + load_bytes(kSecond, 488) + kSecondBlock +
                          switch_bytes(19200));
    EXPECT_EQ(r.ilog, r.boards[1].sent);
    EXPECT_EQ(test::flash_text(r.boards[1], kFirst, 1000), kRom);
  }
  {
    BoardRun board("tarvo11?flood=5000");
    board.put("rom.bin", kRom);
    RunResult r = board.run({"-l", "rom.bin@0x1008FE00"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Comm. device name:  com1\n" + test::shown_description(test::profile("tarvo11"), 115200));
    EXPECT_EQ(r.err, "Error: Cannot set download baud rate\n");
    EXPECT_EQ(r.olog, wake_bytes(1) + switch_bytes(115200));
    // Two whole replies of 4096 bytes at 19200, in the order sent.
    const board::BoardState& st = r.boards[1];
    ASSERT_GE(r.ilog.size(), 8192u);
    EXPECT_EQ(r.ilog.substr(0, 8192), st.sent.substr(0, 8192));
    EXPECT_TRUE(test::holds_old_image(st, 0x10088000, 0x10098000));
  }
}

}  // namespace
