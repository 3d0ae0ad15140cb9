// A line that goes in the middle of a run (an adapter pulled: board knob
// unplug-after) ends the run at once: the block under way fails, nothing
// more is sent, no later block or file is tried, and the status is 1.
// Without that, every flow byte and every wake text would wait out its
// second on a line that can never answer.
#include <gtest/gtest.h>

#include <string>

#include "board/monitor.h"
#include "tests/support/board_run.h"

namespace {

using test::BoardRun;
using test::erase_bytes;
using test::load_bytes;
using test::RunResult;
using test::switch_bytes;
using test::wake_bytes;

constexpr uint32_t kFirst = 0x1008fe00;   // 512 bytes to the block's end
// Where the run ends after the line goes: within the step it is seen in,
// not after the second a flow byte or a reply is waited for.
constexpr uint64_t kAtOnceUs = 50 * 1000;

const std::string kRom = test::image_bytes(1000);
const std::string kOther = test::image_bytes(300, 7);

const std::string kGone =
    "vantrel: sim://tarvo11: the line has gone (unplugged)\n\nError: The line to the target has gone: com1\n";

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(LostLineRun, PulledInABlockTheRunEndsThereAndThen) {
  for (const bool quick : {false, true}) {
    SCOPED_TRACE(quick ? "quick" : "faithful");
    test::TempDir dir("lost-line");
    dir.put("rom.bin", kRom);
    dir.put("other.bin", kOther);
    test::RunSetup setup;
    setup.dir = dir.path();
    setup.boards[1] = "tarvo11?unplug-after=100";
    setup.args = {"-l", "rom.bin@0x1008FE00", "other.bin@0x10040000"};
    if (quick) setup.env.push_back({"VANTREL_QUICK", "1"});
    RunResult r = test::run_main(setup);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(r.err, kGone)) << r.err;
    EXPECT_EQ(r.out.find("Error:"), std::string::npos) << "no block error after the line's: " << r.out;
    EXPECT_EQ(r.out.find("other.bin"), std::string::npos) << "no later file is tried: " << r.out;

    // What was sent stops at the first look for a flow byte after the
    // 100th: the one after data byte 128 (address 0x1008fe80).
    EXPECT_EQ(r.olog, wake_bytes(1) + switch_bytes(115200) + erase_bytes(kFirst) + load_bytes(kFirst, 512) +
                          kRom.substr(0, 129))
        << "nothing more is sent";

    const board::BoardState& st = r.boards[1];
    EXPECT_EQ(test::flash_text(st, kFirst, 100), kRom.substr(0, 100));
    EXPECT_TRUE(test::holds_old_image(st, 0x10040000, 0x10048000)) << "other.bin's block is untouched";
    ASSERT_FALSE(st.received_at_us.empty());
    EXPECT_LT(r.end_us, st.received_at_us.back() + kAtOnceUs) << "the end comes at once, not after the waits";
    EXPECT_EQ(r.ports[1].ier, 0) << "the port was shut on the way out";
    EXPECT_TRUE(r.ports[1].vector_is_bios);
  }
}

// A board left in a load takes every wake text as data; pulled after 20 of
// those bytes (in the third attempt), the countdown stops there instead of
// counting down to 0.
TEST(LostLineRun, PulledWhileTheBoardIsSoughtTheCountdownEnds) {
  BoardRun board("tarvo11?left-in-load=1500&unplug-after=20");
  board.put("rom.bin", kRom);
  RunResult r = board.run({"-l", "rom.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ends_with(r.err, kGone)) << r.err;
  EXPECT_NE(r.out.find("Checking target (53)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Checking target (51)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("No target found"), std::string::npos) << r.out;
  EXPECT_LE(r.olog.size(), 3 * wake_bytes(1).size()) << "no wake text after the line has gone";
  ASSERT_FALSE(r.boards[1].received_at_us.empty());
  EXPECT_LT(r.end_us, r.boards[1].received_at_us.back() + kAtOnceUs);
}

}  // namespace
