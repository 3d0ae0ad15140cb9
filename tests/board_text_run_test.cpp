// What the board says reaches the user's screen shown, never obeyed: a
// board whose names and error texts carry terminal control sequences (the
// control-bytes knob) gets them printed as \xNN, while the tool goes on
// using the names as the board sent them.
#include <gtest/gtest.h>

#include <string>

#include "board/faults.h"
#include "board/monitor.h"
#include "tests/support/board_run.h"

namespace {

using test::BoardRun;
using test::hex;
using test::RunResult;

const std::string kShown = "\\x1b]52;c;b3duZWQ=\\x07\\x1b[2J\\x9b31m\\xc2\\x9b0m\\x08\\x7f";

// The first byte a terminal could take as a command, or npos: a C0 control
// other than tab, line feed and carriage return, DEL, or a C1 control raw
// or as UTF-8.
size_t first_control(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return i;
    if (b >= 0x80 && b <= 0x9F) return i;
    if (b == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) return i;
  }
  return std::string::npos;
}

TEST(BoardTextRun, ControlBytesOfTheBoardAreShownNotObeyed) {
  ASSERT_EQ(first_control(board::kControlBytes), 0u) << "the knob's text is what the test looks for";
  BoardRun board("tarvo11?control-bytes");
  const std::string rom = test::image_bytes(100);
  board.put("rom.bin", rom);
  RunResult r = board.run({"rom.bin"});
  EXPECT_EQ(first_control(r.out), std::string::npos) << r.out;
  EXPECT_EQ(first_control(r.err), std::string::npos) << r.err;

  board::BoardProfile shown = test::profile("tarvo11");
  const std::string name = std::string(shown.name) + kShown, maker = std::string(shown.manufacturer) + kShown,
                    chip_maker = std::string(shown.chip_maker) + kShown, chip = std::string(shown.chip) + kShown;
  shown.name = name.c_str();
  shown.manufacturer = maker.c_str();
  shown.chip_maker = chip_maker.c_str();
  shown.chip = chip.c_str();
  const std::string crc = hex(test::zlib_crc(rom));
  // The board's name, raw, is what the speed switch finds in its answer at
  // the new speed: the load runs at 115200.
  EXPECT_EQ(r.out, "Comm. device name:  com1\n" + test::shown_description(shown, 115200) +
                       "Now downloading: rom.bin @ 0x10020000\nErasing block @ 0x10020000\n"
                       "Error: Got \" flash warm" + kShown + "\n" + test::crc_reply(rom) + board::kPrompt +
                       "\"Block transfer ready. CRC is " + crc + ".\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test::flash_text(r.boards[1], 0x10020000, rom.size()), rom);
}

TEST(BoardTextRun, ARefusedLoadShowsTheTargetsText) {
  BoardRun board("tarvo11?control-bytes&load-error");
  board.put("rom.bin", test::image_bytes(100));
  RunResult r = board.run({"-q", "-s", "-n", "rom.bin"});
  EXPECT_EQ(r.out, "Error: Got error from target:  the flash is write-protected" + kShown + "\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
