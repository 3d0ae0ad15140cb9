// Ctrl-Break at any moment of a run with the port open: "User abort!",
// status 1, and the port shut as the program leaves it, whatever the run
// was waiting for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/board_run.h"

namespace {

using test::BoardRun;
using test::RunResult;

// Looks at COM1 alone and compares o.log, so callers run with -l. An ASSERT that fails here leaves
// just this helper; the calling test goes on.
void expect_shut(RunResult& r, const std::string& when) {
  EXPECT_EQ(r.status, 1) << when;
  // The count comes before operator[], which on a map would make up an entry for a port that is
  // not there.
  ASSERT_TRUE(r.ports.count(1)) << when << ": the program never reached its end";
  EXPECT_EQ(r.ports[1].ier, 0) << when;
  EXPECT_EQ(r.ports[1].mcr & 0x08, 0) << when << ": OUT2 off";
  EXPECT_EQ(r.pic_mask & 0x10, 0x10) << when << ": IRQ 4 masked";
  EXPECT_TRUE(r.ports[1].vector_is_bios) << when;
  const std::string abort = "\nUser abort!\n";
  // Guards the subtraction below: with a shorter text the unsigned difference wraps and substr
  // throws.
  ASSERT_GE(r.err.size(), abort.size()) << when;
  EXPECT_EQ(r.err.substr(r.err.size() - abort.size()), abort) << when;
  // Two halves of one equality: the log must be a prefix of what the board received and no shorter
  // than it, so bytes lost from the buffer at the abort show in the second check.
  EXPECT_EQ(r.olog, r.boards[1].received.substr(0, r.olog.size())) << when << ": o.log flushed, in order";
  EXPECT_GE(r.olog.size(), r.boards[1].received.size()) << when;
}

TEST(BreakRun, WhileTheRunWaits) {
  BoardRun board("tarvo11");
  const std::string rom = test::image_bytes(1000);
  board.put("rom.bin", rom);
  // When the board heard the end of the erase command in a whole run.
  RunResult whole = board.run({"rom.bin"});
  const std::string erase = test::erase_bytes(0x10020000);
  const size_t erase_end = whole.boards[1].received.find(erase) + erase.size() - 1;
  ASSERT_LT(erase_end, whole.boards[1].received.size());
  // Microseconds to milliseconds, then two seconds on: a byte heard at 12345678 µs puts the break
  // at 14345 ms. The runs below add only -l and rely on the same timing.
  const uint64_t erasing_ms = whole.boards[1].received_at_us[erase_end] / 1000 + 2000;

  const std::string device_line = "Comm. device name:  com1\n";
  struct {
    const char* when;
    uint64_t at_ms;
    std::string out;
    std::string heard, not_yet;  // in i.log, and not yet in it
  } cases[] = {
      {"in the quiet after the erase", erasing_ms,
       device_line + test::shown_description(test::profile("tarvo11"), 115200) +
           "Now downloading: rom.bin @ 0x10020000\nErasing block @ 0x10020000\n",
       "erased", "\nL "},
      {"while the description comes in", 100, device_line, "Target: tarvo11", "Block-Size:"},
  };
  for (auto& c : cases) {
    RunResult r = board.run({"-l", "rom.bin"}, {test::break_at(c.at_ms)});
    expect_shut(r, c.when);
    EXPECT_EQ(r.err, "\nUser abort!\n") << c.when;
    EXPECT_EQ(r.out, c.out) << c.when;
    EXPECT_NE(r.ilog.find(c.heard), std::string::npos) << c.when;
    EXPECT_EQ(r.ilog.find(c.not_yet), std::string::npos) << c.when;
    EXPECT_NEAR(r.end_us / 1000.0, static_cast<double>(c.at_ms), 2.0) << c.when << ": at once";
  }
}

TEST(BreakRun, DuringTheCountdownAndInTheTerminal) {
  BoardRun board("tarvo11?silent");
  // At about a second an attempt, 5500 ms falls in the sixth, hence six wake texts.
  RunResult counting = board.run({"-l"}, {test::break_at(5500)});
  expect_shut(counting, "countdown");
  EXPECT_EQ(counting.err, "\nUser abort!\n") << "no no-target text";
  EXPECT_EQ(counting.olog, test::wake_bytes(6)) << "in the sixth attempt's second of silence";

  // By 70000 ms the 55 attempts are over, so the keys reach the terminal and follow the wake texts
  // in o.log.
  RunResult terminal = board.run({"-l", "-i"}, {test::key_at(70000, "ab"), test::break_at(70500)});
  expect_shut(terminal, "terminal");
  EXPECT_NE(terminal.err.find("\nHit ALT-X to exit!\n\nUser abort!\n"), std::string::npos) << terminal.err;
  EXPECT_EQ(terminal.olog, test::wake_bytes(55) + "ab");
}

}  // namespace
