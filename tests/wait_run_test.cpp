// Whole runs with the virtual clock waiting as the host's does: the
// machine sleeps once through the steps of a wait in which nothing can
// happen instead of waking every millisecond, and answers those steps
// afterwards. Everything the tool does stays where it was: the same bytes
// at the same times, the same messages, the same end, only with a small
// part of the waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/board_run.h"
#include "tests/support/run_main.h"
#include "tests/support/temp_dir.h"

namespace {

using test::RunResult;

struct Scene {
  const char* what;
  const char* board;
  std::vector<std::string> args;
  std::vector<pc::KeyEvent> keys;
  std::vector<std::pair<std::string, std::string>> env;
  int fewer;  // the host's way takes at most 1/fewer of the waits
};

RunResult run(const Scene& s, bool as_host) {
  test::TempDir dir("waits");
  dir.put("rom.bin", test::image_bytes(1000));
  test::RunSetup setup;
  setup.dir = dir.path();
  setup.boards[1] = s.board;
  setup.args = s.args;
  setup.keys = s.keys;
  setup.env = s.env;
  setup.wait_as_host = as_host;
  return test::run_main(setup);
}

TEST(WaitRun, TheSameRunWithAFractionOfTheWaits) {
  const Scene scenes[] = {
      {"a download over two blocks", "tarvo11", {"-l", "rom.bin@0x1008fe00"}, {}, {}, 5},
      {"no target: 55 attempts", "tarvo11?silent", {"-l"}, {}, {}, 20},
      {"a second at every pause", "tarvo11?no-flow", {"-l", "rom.bin"}, {}, {}, 10},
      {"quick exchanges", "tarvo11", {"-l", "rom.bin@0x1008fe00"}, {}, {{"VANTREL_QUICK", "1"}}, 1},
      // A guard's wait of a few steps ends just before a pause's wait of a second.
      {"quick exchanges, a second at every pause", "tarvo11?no-flow", {"-l", "rom.bin"}, {}, {{"VANTREL_QUICK", "1"}},
       5},
      {"terminal before the download, keys and ALT-X",
       "tarvo11",
       {"-l", "-y", "rom.bin"},
       {test::key_at(1500, "ab"), test::key_at(4000, "\n"), test::key_at(90000, test::kAltX)},
       {},
       10},
      {"the console test's idle minute after a key", "tarvo11", {"-test-console"}, {test::key_at(10000, "k")}, {}, 20},
      {"terminal after the download until the input ends",
       "tarvo11",
       {"-l", "-i", "rom.bin"},
       {test::key_at(40000, "i\n"), test::input_ends_at(45000)},
       {},
       10},
      {"a break in the quiet after an erase", "tarvo11", {"-l", "rom.bin"}, {test::break_at(5000)}, {}, 5},
  };
  for (const Scene& s : scenes) {
    SCOPED_TRACE(s.what);
    RunResult each_ms = run(s, false);
    RunResult as_host = run(s, true);
    EXPECT_EQ(as_host.status, each_ms.status);
    EXPECT_EQ(as_host.out, each_ms.out);
    EXPECT_EQ(as_host.err, each_ms.err);
    EXPECT_EQ(as_host.olog, each_ms.olog);
    EXPECT_EQ(as_host.ilog, each_ms.ilog);
    EXPECT_EQ(as_host.boards[1].received, each_ms.boards[1].received);
    EXPECT_EQ(as_host.boards[1].received_at_us, each_ms.boards[1].received_at_us) << "the times the board heard";
    EXPECT_EQ(as_host.boards[1].sent_at_us, each_ms.boards[1].sent_at_us) << "the times the board answered";
    EXPECT_EQ(as_host.end_us, each_ms.end_us);
    EXPECT_GT(each_ms.waits, 0u);
    EXPECT_LE(as_host.waits * static_cast<uint64_t>(s.fewer), each_ms.waits)
        << as_host.waits << " waits against " << each_ms.waits;
  }
}

}  // namespace
