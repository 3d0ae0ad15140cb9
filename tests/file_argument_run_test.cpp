// File arguments from the command line to the board's flash: where each
// file goes, what is said when an argument cannot be loaded, and that
// every file counts for the exit status. The board is pewit16, whose flash
// starts at 0, so that small addresses in every base land in it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/board_run.h"

namespace {

using test::BoardRun;
using test::hex;
using test::RunResult;

const std::string kRom = test::image_bytes(100, 1);
const std::string kOther = test::image_bytes(200, 2);

std::string told_first() {
  return "Comm. device name:  com1\n" + test::shown_description(test::profile("pewit16"), 19200);
}

// What a good load says, in pewit16's blocks of 16 K.
std::string loaded(const std::string& name, uint32_t address, const std::string& bytes) {
  return test::loaded_text(name, address, bytes, 0x4000);
}

std::string progress(const std::string& bytes) { return test::progress_text(bytes.size()); }

std::string trouble(const std::string& name) {
  return "Trouble recognizing the loadaddress after: " + name + "\nExample: myparam.rom@0x1008FE00\n";
}

std::string cannot_open(const std::string& name) { return "Cannot open file to download: " + name + "\n"; }

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;  // after the description
  std::string err;
  std::vector<std::pair<uint32_t, std::string>> flash;  // what must be where
};

void check(const BoardRun& board, const Case& c) {
  const std::string name = test::label(c.args) + ": ";
  std::vector<std::string> args = {"-l"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = board.run(args);
  EXPECT_EQ(r.status, c.status) << name;
  EXPECT_EQ(r.out, told_first() + c.out) << name;
  EXPECT_EQ(r.err, c.err) << name;
  for (const auto& [address, bytes] : c.flash)
    EXPECT_EQ(test::flash_text(r.boards[1], address, bytes.size()), bytes) << name << "at " << hex(address);
  if (c.flash.empty()) {
    EXPECT_EQ(r.olog.find("\nE "), std::string::npos) << name << "nothing erased";
    EXPECT_EQ(r.olog.find("\nL "), std::string::npos) << name << "nothing loaded";
    EXPECT_TRUE(test::holds_old_image(r.boards[1], 0, 0x20000)) << name;
  }
}

TEST(FileArgumentRun, TheAddressBehindTheLastSeparatorInEveryBase) {
  BoardRun board("pewit16");
  board.put("rom.bin", kRom);
  const Case cases[] = {
      {{"rom.bin"}, 0, loaded("rom.bin", 0x4000, kRom), progress(kRom), {{0x4000, kRom}}},
      {{"rom.bin@0x8000"}, 0, loaded("rom.bin", 0x8000, kRom), progress(kRom), {{0x8000, kRom}}},
      {{"rom.bin,0X8000"}, 0, loaded("rom.bin", 0x8000, kRom), progress(kRom), {{0x8000, kRom}}},
      {{"rom.bin,4096"}, 0, loaded("rom.bin", 4096, kRom), progress(kRom), {{4096, kRom}}},
      {{"rom.bin,010"}, 0, loaded("rom.bin", 8, kRom), progress(kRom), {{8, kRom}}},
      {{"rom.bin@0"}, 0, loaded("rom.bin", 0, kRom), progress(kRom), {{0, kRom}}},
      {{"rom.bin@0x0001FF9C"}, 0, loaded("rom.bin", 0x1ff9c, kRom), progress(kRom), {{0x1ff9c, kRom}}},
  };
  for (const Case& c : cases) check(board, c);
}

TEST(FileArgumentRun, ArgumentsThatCannotBeLoadedSayWhy) {
  BoardRun board("pewit16");
  board.put("rom.bin", kRom);
  board.put("my", kRom);
  const Case cases[] = {
      {{"rom.bin@"}, 1, "", trouble("rom.bin"), {}},
      {{"rom.bin@zz"}, 1, "", trouble("rom.bin"), {}},
      {{"my,file.rom"}, 1, "", trouble("my"), {}},
      // Only a whole number within 32 bits is an address: no digits, the
      // 0x forgotten, text behind it, more than 32 bits, below zero.
      {{"rom.bin@0xZZ"}, 1, "", trouble("rom.bin"), {}},
      {{"rom.bin@0x"}, 1, "", trouble("rom.bin"), {}},
      {{"rom.bin@1008FE00"}, 1, "", trouble("rom.bin"), {}},
      {{"rom.bin@0x8000junk"}, 1, "", trouble("rom.bin"), {}},
      {{"rom.bin,0x8000 "}, 1, "", trouble("rom.bin"), {}},
      {{"rom.bin@08"}, 1, "", trouble("rom.bin"), {}},
      {{"rom.bin@0x100008000"}, 1, "", trouble("rom.bin"), {}},
      {{"rom.bin@4294967296"}, 1, "", trouble("rom.bin"), {}},
      {{"rom.bin@-1"}, 1, "", trouble("rom.bin"), {}},
      {{"rom.bin@-0x1000"}, 1, "", trouble("rom.bin"), {}},
      {{"a,b@0x100"}, 1, "", cannot_open("a,b"), {}},
      // The last "@" splits: the name keeps the first one.
      {{"rom.bin@zz@0x8000"}, 1, "", cannot_open("rom.bin@zz"), {}},
      {{"missing.bin"}, 1, "", cannot_open("missing.bin"), {}},
      {{"missing.bin@0x100"}, 1, "", cannot_open("missing.bin"), {}},
  };
  for (const Case& c : cases) check(board, c);
}

// The status is 0 only when every file was loaded: one that could not be
// is told where it stands, and the files after it are still loaded. "/?"
// behind another argument is a file name like any other.
TEST(FileArgumentRun, AnyFileNotLoadedFailsTheRun) {
  BoardRun board("pewit16");
  board.put("rom.bin", kRom);
  board.put("other.bin", kOther);
  const std::string rom = loaded("rom.bin", 0x4000, kRom), other = loaded("other.bin", 0xc000, kOther);
  // Past the end of the 128 K flash: the board refuses the erase.
  const std::string outside = "Now downloading: rom.bin @ 0x20000\nErasing block @ 0x20000\n"
                              "Error: Cannot erase block at address 0x20000\n";
  const Case cases[] = {
      {{"rom.bin", "other.bin@0xC000"}, 0, rom + other, progress(kRom) + progress(kOther),
       {{0x4000, kRom}, {0xc000, kOther}}},
      {{"missing.bin", "rom.bin"}, 1, rom, cannot_open("missing.bin") + progress(kRom), {{0x4000, kRom}}},
      {{"rom.bin", "missing.bin"}, 1, rom, progress(kRom) + cannot_open("missing.bin"), {{0x4000, kRom}}},
      {{"rom.bin", "/?"}, 1, rom, progress(kRom) + cannot_open("/?"), {{0x4000, kRom}}},
      {{"rom.bin@", "other.bin@0xC000"}, 1, other, trouble("rom.bin") + progress(kOther), {{0xc000, kOther}}},
      {{"rom.bin@0x20000", "other.bin@0xC000"}, 1, outside + other, progress(kOther), {{0xc000, kOther}}},
      {{"other.bin@0xC000", "missing.bin", "rom.bin"}, 1, other + rom,
       progress(kOther) + cannot_open("missing.bin") + progress(kRom), {{0xc000, kOther}, {0x4000, kRom}}},
  };
  for (const Case& c : cases) check(board, c);
}

TEST(FileArgumentRun, EachFileGoesBetweenTheTwoSpeeds) {
  BoardRun board("tarvo44");
  board.put("rom.bin", kRom);
  board.put("other.bin", kOther);
  RunResult r = board.run({"-l", "rom.bin", "missing.bin", "other.bin@0x20020000"});
  EXPECT_EQ(r.status, 1) << "missing.bin was not loaded";
  EXPECT_EQ(r.olog, test::wake_bytes(1) + test::switch_bytes(38400) + test::erase_bytes(0x20010000) +
                        test::load_bytes(0x20010000, 100) + kRom + test::switch_bytes(19200) +
                        test::switch_bytes(38400) + test::switch_bytes(19200) + test::switch_bytes(38400) +
                        test::erase_bytes(0x20020000) + test::load_bytes(0x20020000, 200) + kOther +
                        test::switch_bytes(19200));
  EXPECT_EQ(test::board_speeds(r.boards[1]),
            (std::vector<int32_t>{19200, 38400, 19200, 38400, 19200, 38400, 19200}));
}

TEST(FileArgumentRun, SlashQuestionFirstIsTheUsageAndTheBoardHearsNothing) {
  for (auto args : {std::vector<std::string>{"/?"}, std::vector<std::string>{"-i", "/?", "rom.bin"}}) {
    BoardRun board("pewit16");
    board.put("rom.bin", kRom);
    RunResult r = board.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nUsage:       vantrel [switches]... filename[@0xLoadaddress]...\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Comm. device name"), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.boards[1].received, "");
    EXPECT_EQ(r.port_accesses, 0u);
  }
}

}  // namespace
