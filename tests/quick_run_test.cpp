// Quick exchanges (VANTREL_QUICK=1) beside the faithful ones, on every
// board and under every fault knob: the same bytes sent, the same
// messages, the same status and the same flash. Where the monitor gives no
// sign of having finished (it is silent, echoes nothing, ends without its
// prompt, or says more after it) the bytes come at exactly the faithful
// times too; where it does, the run takes less time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/profiles.h"
#include "tests/support/board_run.h"
#include "tests/support/knob_rows.h"
#include "tests/support/run_main.h"

namespace {

using test::run_rom;
using test::RunResult;

enum class Sign {
  shown,    // the monitor shows when it has finished: quick is quicker
  none,     // it never does: quick is the faithful run, to the microsecond
  either,   // the run ends before it matters
};

struct Knob {
  const char* knob;  // "LOAD" stands for the board's load speed
  Sign sign;
};

const Knob kKnobs[] = {
    {"", Sign::shown},
    {"silent", Sign::none},
    {"wake-on-dtr", Sign::shown},
    {"wake-after=3", Sign::shown},
    {"crlf", Sign::shown},
    {"refuse-rate=LOAD", Sign::shown},
    {"stay-slow", Sign::either},
    {"erase-error", Sign::shown},
    {"erase-ms=3000", Sign::shown},  // within the faithful wait; longer ones in quick_patience_run_test
    {"load-error", Sign::shown},
    {"no-flow", Sign::either},  // a second at every pause, in both
    {"late-flow=5", Sign::shown},
    {"flip-bit=5", Sign::shown},
    {"flaky=1", Sign::shown},
    {"drop-byte=5", Sign::shown},
    {"die-after=700", Sign::either},
    {"unplug-after=700", Sign::either},  // the run ends as the line goes
    {"no-crc", Sign::shown},
    {"flood=100", Sign::none},
    {"flood=5000", Sign::none},
    {"nul-in-reply", Sign::shown},
    {"long-values", Sign::shown},
    {"control-bytes", Sign::shown},
    {"block-size=3", Sign::either},
    {"load-address=0xFFFFF000", Sign::either},
    {"left-at=115200", Sign::none},  // it never hears the tool at 19200
    {"left-in-load=1500", Sign::none},  // it takes every wake text as data
    {"no-echo", Sign::none},
    {"no-prompt", Sign::none},
};

// The highest load speed the PC's UART can make that the board lists.
int32_t load_speed(const board::BoardProfile& p) {
  int32_t best = p.command_baud;
  for (int32_t r : p.load_rates)
    if (r <= 115200) best = std::max(best, r);
  return best;
}

std::string with_load_speed(std::string knob, const board::BoardProfile& p) {
  size_t at = knob.find("LOAD");
  if (at != std::string::npos) knob.replace(at, 4, std::to_string(load_speed(p)));
  return knob;
}

TEST(QuickRun, TheSameRunOnEveryBoardAndKnobOnlyQuicker) {
  for (const board::BoardProfile& p : board::profiles()) {
    // A whole block and a part of the next, from the board's own address.
    const std::string rom = test::image_bytes(p.block_size + 300, p.block_size);
    for (const Knob& k : kKnobs) {
      const std::string knob = with_load_speed(k.knob, p);
      const std::string board = std::string(p.name) + (knob.empty() ? "" : "?" + knob);
      SCOPED_TRACE(board);
      RunResult faithful = run_rom(board, rom, false);
      RunResult quick = run_rom(board, rom, true);
      EXPECT_EQ(quick.status, faithful.status);
      EXPECT_EQ(quick.out, faithful.out);
      EXPECT_EQ(quick.err, faithful.err);
      EXPECT_EQ(quick.olog, faithful.olog) << "the bytes sent";
      EXPECT_EQ(quick.boards[1].received, faithful.boards[1].received) << "the bytes as the board heard them";
      EXPECT_TRUE(quick.boards[1].flash == faithful.boards[1].flash) << "the flash";
      EXPECT_EQ(test::board_speeds(quick.boards[1]), test::board_speeds(faithful.boards[1]));
      if (k.sign == Sign::none) {
        EXPECT_EQ(quick.boards[1].received_at_us, faithful.boards[1].received_at_us) << "the times of the bytes";
        EXPECT_EQ(quick.end_us, faithful.end_us);
      }
      if (k.sign == Sign::shown) {
        EXPECT_LT(quick.end_us, faithful.end_us * 3 / 4) << "no quicker";
      }
    }
  }
}

// Quick where the monitor has shown its prompt: three blocks in a little
// more than a quarter of the faithful time, on the virtual clock.
TEST(QuickRun, ThreeBlocksInAFractionOfTheFaithfulTime) {
  const std::string rom = test::image_bytes(3 * 32768);
  RunResult faithful = run_rom("tarvo11", rom, false);
  RunResult quick = run_rom("tarvo11", rom, true);
  ASSERT_EQ(faithful.status, 0);
  ASSERT_EQ(quick.status, 0);
  EXPECT_EQ(quick.olog, faithful.olog);
  EXPECT_LT(quick.end_us, faithful.end_us * 3 / 10)
      << quick.end_us / 1000 << " ms against " << faithful.end_us / 1000 << " ms";
}

// Only VANTREL_QUICK=1 asks for quick exchanges: any other value is the
// faithful run, its bytes at the faithful times.
TEST(QuickRun, AnyOtherValueIsTheFaithfulRun) {
  const std::string rom = test::image_bytes(1000);
  RunResult faithful = run_rom("tarvo11", rom, false);
  ASSERT_EQ(faithful.status, 0);
  for (const char* value : {"0", "", "yes", "11", "1 "}) {
    SCOPED_TRACE(std::string("VANTREL_QUICK=\"") + value + "\"");
    test::BoardRun run("tarvo11");
    run.put("rom.bin", rom);
    run.set_env("VANTREL_QUICK", value);
    RunResult r = run.run({"-l", "rom.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.olog, faithful.olog);
    EXPECT_EQ(r.boards[1].received_at_us, faithful.boards[1].received_at_us) << "the times of the bytes";
    EXPECT_EQ(r.end_us, faithful.end_us);
  }
}

// The table covers every knob the board has.
TEST(QuickRun, EveryKnobHasItsRow) {
  std::vector<std::string> rows;
  for (const Knob& k : kKnobs) rows.push_back(k.knob);
  EXPECT_EQ(test::knobs_without_row(rows), std::vector<std::string>{}) << "knobs without a row";
}

}  // namespace
