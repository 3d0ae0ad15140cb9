// What a run keeps on the host, the traffic logs of -l and the simulated
// board's image, is whole, or the run says that it is not and fails: a log
// that cannot be written is said once, naming it, and the burn goes on; an
// image that cannot be written fails the run with the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/board_run.h"

namespace {

using test::BoardRun;
using test::RunResult;

// Standard error without the progress lines.
std::string said(const std::string& err) { return std::regex_replace(err, std::regex("Downloading: -?[0-9]+    \r"), ""); }

std::string blocks_ready(const std::string& rom, uint32_t from, uint32_t block) {
  std::string out;
  for (size_t at = 0; at < rom.size(); at += block) {
    out += "Erasing block @ " + test::hex(from + static_cast<uint32_t>(at)) + "\n";
    out += "Block transfer ready. CRC is " + test::hex(test::zlib_crc(rom.substr(at, block))) + ".\n";
  }
  return out;
}

struct LogCase {
  const char* name;
  std::vector<std::string> full;  // the logs that are /dev/full
  uint64_t break_at_ms;           // 0: no break
  std::string err;
};

class LogThatCannotBeWritten : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogThatCannotBeWritten, IsSaidOnceAndTheBurnGoesOn) {
  const LogCase& c = GetParam();
  BoardRun board("tarvo11");
  // o.log outgrows a stream's buffer during the burn; i.log only at its
  // close.
  const std::string rom = test::image_bytes(3 * 32768);
  board.put("rom.bin", rom);
  for (const std::string& log : c.full) ASSERT_EQ(symlink("/dev/full", board.path(log).c_str()), 0);
  std::vector<pc::KeyEvent> keys;
  if (c.break_at_ms) keys.push_back(test::break_at(c.break_at_ms));
  RunResult r = board.run({"-l", "rom.bin@0x10000000"}, keys);

  EXPECT_EQ(r.status, 1) << "a log asked for and not had fails the run";
  EXPECT_EQ(said(r.err), c.err);
  const board::BoardState& st = r.boards[1];
  if (!c.break_at_ms) {
    EXPECT_EQ(test::flash_text(st, 0x10000000, rom.size()), rom) << "the burn went on";
    EXPECT_NE(r.out.find(blocks_ready(rom, 0x10000000, 32768)), std::string::npos) << r.out;
  }
  // The other log holds everything (up to a break, what the tool had
  // taken of what the board sent).
  if (c.full == std::vector<std::string>{"i.log"}) {
    EXPECT_EQ(r.olog, st.received);
  }
  if (c.full == std::vector<std::string>{"o.log"}) {
    EXPECT_EQ(r.ilog, c.break_at_ms ? st.sent.substr(0, r.ilog.size()) : st.sent);
    EXPECT_NE(r.ilog.find("CRC: "), std::string::npos);
  }
}

const std::string kOlogFull = "Cannot write logfile o.log: No space left on device; the download goes on without it\n";
const std::string kOlogIncomplete = "Error: The logfile o.log is incomplete\n";
const std::string kIlogAtItsClose =
    "Cannot write logfile i.log: No space left on device\nError: The logfile i.log is incomplete\n";

INSTANTIATE_TEST_SUITE_P(
    Logs, LogThatCannotBeWritten,
    ::testing::Values(LogCase{"o_log_during_the_burn", {"o.log"}, 0, kOlogFull + kOlogIncomplete},
                      LogCase{"i_log_at_its_close", {"i.log"}, 0, kIlogAtItsClose},
                      LogCase{"both", {"i.log", "o.log"}, 0, kOlogFull + kIlogAtItsClose + kOlogIncomplete},
                      // A break ends the run on another way out: the logs
                      // are closed, and said, all the same.
                      LogCase{"o_log_then_a_break", {"o.log"}, 20000,
                              kOlogFull + "\nUser abort!\n" + kOlogIncomplete}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

TEST(ImageThatCannotBeWritten, FailsTheRunWithTheReason) {
  BoardRun board("tarvo11?image=/dev/full");
  const std::string rom = test::image_bytes(1000);
  board.put("rom.bin", rom);
  RunResult r = board.run({"-q", "rom.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel: sim://tarvo11: cannot write the image /dev/full: No space left on device\n");
  EXPECT_EQ(test::flash_text(r.boards[1], 0x10020000, rom.size()), rom) << "the burn itself landed";

  // Written whole, the same run succeeds.
  BoardRun kept("tarvo11?image=flash.img");
  kept.put("rom.bin", rom);
  EXPECT_EQ(kept.run({"-q", "rom.bin"}).status, 0);
  EXPECT_EQ(test::read_file(kept.path("flash.img")).substr(0x20000, rom.size()), rom);
}

}  // namespace
