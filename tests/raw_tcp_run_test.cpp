// Whole runs in real time over raw TCP (socket://) to the simulated board
// behind a server whose port keeps the board's command speed, as ser2net's
// raw accepter does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board/board_state.h"
#include "tests/support/board_run.h"
#include "tests/support/raw_board_server.h"
#include "tests/support/real_time_run.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kAddress = 0x10020000;

// Without -s the run cannot follow the board to its load speed: it asks
// for none, so that the board stays where the next run, with -s, finds
// it and burns the file.
TEST(RawTcpRun, WithoutSlowlyNoSwitchIsSentAndTheNextRunWithSlowlyBurns) {
  test::RawBoardServer server("tarvo11");
  ASSERT_FALSE(server.url().empty());
  test::TempDir dir("raw-tcp");
  const std::string bytes = test::image_bytes(3000);
  dir.put("one.bin", bytes);
  const std::string file = "one.bin@" + test::hex(kAddress);

  test::RealTimeResult fast = test::run_in_real_time({{file}, {{"VANTREL_COM1", server.url()}}, dir.path()});
  EXPECT_EQ(fast.status, 1) << fast.err;
  EXPECT_NE(fast.err.find("Error: Cannot set download baud rate\n  * " + server.url() +
                          " keeps the speed of its server's port: run again with -s to load at the command "
                          "speed.\n"),
            std::string::npos)
      << fast.err;
  const std::string heard = server.received();
  EXPECT_NE(heard.find("i\n"), std::string::npos) << "the board was identified";
  EXPECT_EQ(heard.find("dev tty0"), std::string::npos) << heard;
  EXPECT_EQ(heard.find("\nE "), std::string::npos) << "nothing erased for the skipped file";
  EXPECT_FALSE(std::filesystem::exists(dir / "vantrel")) << "no note of a load speed the board never took";

  test::RealTimeResult slow = test::run_in_real_time({{"-s", file}, {{"VANTREL_COM1", server.url()}}, dir.path()});
  EXPECT_EQ(slow.status, 0) << slow.err;
  board::BoardState state = server.stop();
  EXPECT_EQ(test::flash_mismatch(state, kAddress, bytes), "");
  EXPECT_EQ(test::board_speeds(state), std::vector<int32_t>{19200}) << "the board never left its command speed";
}

}  // namespace
