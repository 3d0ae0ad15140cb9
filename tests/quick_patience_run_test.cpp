// Where the board needs time, quick exchanges (VANTREL_QUICK=1) wait at
// least as long as the faithful ones: for the CRC of an empty file, and
// for the prompt behind an erase that takes longer than the faithful wait,
// up to a minute, after which they say that the erase never ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/board_run.h"
#include "tests/support/run_main.h"

namespace {

using test::erase_bytes;
using test::load_bytes;
using test::run_rom;
using test::RunResult;
using test::switch_bytes;

constexpr uint64_t kSecond = 1'000'000;
constexpr uint32_t kLoadAddress = 0x10020000;  // tarvo11's, where a file goes unless told

// What a run says and sends once it is at the load speed, for a file
// `rom` whose one block the board erases.
std::string told_for_block(const std::string& rom) {
  return "Erasing block @ " + test::hex(kLoadAddress) + "\nBlock transfer ready. CRC is " +
         test::hex(test::zlib_crc(rom)) + ".\n";
}

// The board sends an empty load's CRC 1.5 s after "ready": later than a
// quick exchange would wait for a reply that ends without the prompt.
TEST(QuickPatienceRun, AnEmptyFileBurnsInBothModes) {
  RunResult faithful = run_rom("tarvo11", "", false);
  RunResult quick = run_rom("tarvo11", "", true);
  for (const RunResult* r : {&faithful, &quick}) {
    SCOPED_TRACE(r == &quick ? "quick" : "faithful");
    EXPECT_EQ(r->status, 0) << r->out;
    EXPECT_NE(r->out.find("rom.bin @ 0x10020000\nBlock transfer ready. CRC is 0.\n"), std::string::npos) << r->out;
    EXPECT_NE(r->olog.find(switch_bytes(115200) + load_bytes(kLoadAddress, 0) + switch_bytes(19200)),
              std::string::npos)
        << "no erase, no byte of data";
  }
  EXPECT_EQ(quick.out, faithful.out);
  EXPECT_EQ(quick.olog, faithful.olog);
}

// A 7 s erase: the faithful exchange gives up after its 5 s of quiet, the
// load command goes to a board still erasing and the block fails; the
// quick one waits for the prompt behind the erase, and the file burns.
TEST(QuickPatienceRun, AnEraseLongerThanTheFaithfulWaitPassesOnlyInQuickMode) {
  const std::string rom = test::image_bytes(1000);
  RunResult faithful = run_rom("tarvo11?erase-ms=7000", rom, false);
  EXPECT_EQ(faithful.status, 1);
  EXPECT_NE(faithful.out.find("Error: Failed to get the CRC\n"), std::string::npos) << faithful.out;

  RunResult quick = run_rom("tarvo11?erase-ms=7000", rom, true);
  EXPECT_EQ(quick.status, 0) << quick.out;
  EXPECT_NE(quick.out.find(told_for_block(rom)), std::string::npos) << quick.out;
  EXPECT_EQ(test::flash_mismatch(quick.boards[1], kLoadAddress, rom), "");
  EXPECT_NE(quick.olog.find(erase_bytes(kLoadAddress) + load_bytes(kLoadAddress, 1000) + rom + switch_bytes(19200)),
            std::string::npos)
      << "the erase, then the load, each whole";
}

// An erase that never ends (the board stays busy for 24 days): the quick
// exchange waits a minute for the prompt, says so, and the run ends.
TEST(QuickPatienceRun, AnEraseThatNeverEndsIsSaidPlainlyWithinAMinuteOrSo) {
  const std::string rom = test::image_bytes(1000);
  RunResult quick = run_rom("tarvo11?erase-ms=2147483647", rom, true);
  EXPECT_EQ(quick.status, 1);
  const std::string told = "Erasing block @ " + test::hex(kLoadAddress) +
                           "\nError: The target did not end the erase within a minute\n"
                           "Error: Cannot erase block at address " +
                           test::hex(kLoadAddress) + "\n";
  EXPECT_NE(quick.out.find(told), std::string::npos) << quick.out;
  EXPECT_EQ(quick.out.find("CRC"), std::string::npos) << quick.out;
  EXPECT_EQ(quick.olog.find("\nL "), std::string::npos) << "no load command after it";
  EXPECT_GE(quick.end_us, 60 * kSecond) << "a minute's patience";
  EXPECT_LT(quick.end_us, 90 * kSecond) << "and no more";
  // The minute counts from the erase command's line, in whole waits of
  // 5 s: twelve of them, not a thirteenth, then the switch back.
  const std::string& heard = quick.boards[1].received;
  const size_t erase_end = heard.find(erase_bytes(kLoadAddress)) + erase_bytes(kLoadAddress).size() - 1;
  ASSERT_LT(erase_end, quick.boards[1].received_at_us.size());
  const uint64_t erase_at = quick.boards[1].received_at_us[erase_end];
  EXPECT_GE(quick.end_us - erase_at, 60 * kSecond);
  EXPECT_LT(quick.end_us - erase_at, 64 * kSecond);
}

}  // namespace
