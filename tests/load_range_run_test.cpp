// Where the files of one run go on the flash, and what stays there: a file
// never runs past the last address, a block erased for one file is not
// erased again for the next, two files never take the same address, and
// blocks are only cut where the block size can cut them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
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

constexpr uint32_t kTarvoBase = 0x10000000;
constexpr uint32_t kTarvoEnd = 0x10100000;

const std::string kA = test::image_bytes(1000, 1);
const std::string kB = test::image_bytes(1000, 2);
const std::string kBig = test::image_bytes(40000, 3);

std::string told_first() {
  return "Comm. device name:  com1\n" + test::shown_description(test::profile("tarvo11"), 115200);
}

struct Placed {
  uint32_t address;
  std::string bytes;
};

// Whether the flash holds each file where it went, erased flash around
// them in the blocks they took, and the old image everywhere else.
void expect_flash(const board::BoardState& st, const std::vector<Placed>& files, const std::string& name) {
  std::set<uint32_t> blocks;
  for (const Placed& f : files) {
    EXPECT_EQ(test::flash_mismatch(st, f.address, f.bytes), "") << name;
    for (uint32_t a = f.address & ~0x7fffu; a < f.address + f.bytes.size(); a += 0x8000) blocks.insert(a);
  }
  for (uint32_t block = kTarvoBase; block < kTarvoEnd; block += 0x8000) {
    bool is_file = false;
    for (uint32_t a = block; a < block + 0x8000; ++a) {
      is_file = false;
      for (const Placed& f : files) is_file = is_file || (a >= f.address && a - f.address < f.bytes.size());
      if (is_file) continue;
      const int byte = board::flash_at(st, a);
      const bool as_left = blocks.count(block) ? byte == 0xFF : byte == board::old_image_byte(a - kTarvoBase);
      if (!as_left) {
        ADD_FAILURE() << name << ": " << hex(a) << " holds " << byte;
        return;
      }
    }
  }
}

// The erase commands among what the tool sent.
std::string erases_in(const std::string& sent) {
  std::string out;
  for (size_t at = 0; (at = sent.find("\nE ", at)) != std::string::npos;) {
    const size_t end = sent.find("\n\n\n", at + 1) + 3;
    out += sent.substr(at, end - at);
    at = end;
  }
  return out;
}

// A file that would pass 0xFFFFFFFF, at its own address or at the board's,
// is refused before anything is erased.
TEST(LoadRangeRun, NoFileRunsPastTheLastAddress) {
  struct {
    const char* board;
    std::string argument;
    std::string told;  // after the description
  } cases[] = {
      {"tarvo11", "big.bin@0xFFFFFF00",
       "Now downloading: big.bin @ 0xffffff00\nError: 40000 bytes from 0xffffff00 on run past 0xffffffff\n"},
      {"tarvo11", "big.bin@0xFFFF6400",
       "Now downloading: big.bin @ 0xffff6400\nError: 40000 bytes from 0xffff6400 on run past 0xffffffff\n"},
      {"tarvo11?load-address=0xFFFF8000", "big.bin",
       "Now downloading: big.bin @ 0xffff8000\nError: 40000 bytes from 0xffff8000 on run past 0xffffffff\n"},
  };
  for (const auto& c : cases) {
    BoardRun board(c.board);
    board.put("big.bin", kBig);
    RunResult r = board.run({"-l", c.argument});
    EXPECT_EQ(r.status, 1) << c.argument;
    EXPECT_EQ(r.out.substr(r.out.find("Now downloading")), c.told) << c.argument;
    EXPECT_EQ(r.err, "") << c.argument;
    EXPECT_EQ(r.olog, wake_bytes(1) + switch_bytes(115200) + switch_bytes(19200)) << c.argument;
    EXPECT_TRUE(test::holds_old_image(r.boards[1], kTarvoBase, kTarvoEnd)) << c.argument;
  }
}

// Files of one run that share a block: the block is erased for the first
// of them only, and every file keeps its bytes.
TEST(LoadRangeRun, FilesThatShareABlockBothSurvive) {
  const std::string a = "a.bin", b = "b.bin", big = "big.bin";
  struct {
    std::vector<std::string> args;
    std::string told;  // after the description
    std::string erases;  // what crossed for the erases, in order
    std::vector<Placed> flash;
  } cases[] = {
      {{"a.bin@0x10001000", "b.bin@0x10004000"},
       test::loaded_text(a, 0x10001000, kA) + test::loaded_text(b, 0x10004000, kB, 0x8000, {kTarvoBase}),
       erase_bytes(0x10001000),
       {{0x10001000, kA}, {0x10004000, kB}}},
      // The later file first, and its neighbour behind it in the same block.
      {{"b.bin@0x10004000", "a.bin@0x10001000"},
       test::loaded_text(b, 0x10004000, kB) + test::loaded_text(a, 0x10001000, kA, 0x8000, {kTarvoBase}),
       erase_bytes(0x10004000),
       {{0x10004000, kB}, {0x10001000, kA}}},
      // Back to back: the second file begins where the first one ends.
      {{"a.bin@0x10001000", "b.bin@0x100013e8"},
       test::loaded_text(a, 0x10001000, kA) + test::loaded_text(b, 0x100013e8, kB, 0x8000, {kTarvoBase}),
       erase_bytes(0x10001000),
       {{0x10001000, kA}, {0x100013e8, kB}}},
      // Over two blocks, then into the tail of the second: only a third
      // block is erased anew.
      {{"big.bin@0x10001000", "a.bin@0x1000C000", "b.bin@0x1000FF00"},
       test::loaded_text(big, 0x10001000, kBig) +
           test::loaded_text(a, 0x1000c000, kA, 0x8000, {kTarvoBase, 0x10008000}) +
           test::loaded_text(b, 0x1000ff00, kB, 0x8000, {0x10008000}),
       erase_bytes(0x10001000) + erase_bytes(0x10008000) + erase_bytes(0x10010000),
       {{0x10001000, kBig}, {0x1000c000, kA}, {0x1000ff00, kB}}},
      // Over two blocks, then into the head of the first, before it: that
      // block was erased for the first file too.
      {{"big.bin@0x10001000", "a.bin@0x10000000"},
       test::loaded_text(big, 0x10001000, kBig) + test::loaded_text(a, 0x10000000, kA, 0x8000, {kTarvoBase}),
       erase_bytes(0x10001000) + erase_bytes(0x10008000),
       {{0x10001000, kBig}, {0x10000000, kA}}},
  };
  for (const auto& c : cases) {
    BoardRun board("tarvo11");
    board.put(a, kA);
    board.put(b, kB);
    board.put(big, kBig);
    std::vector<std::string> args = {"-l", "-s"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = board.run(args);
    const std::string name = test::label(c.args);
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.out, told_first() + c.told) << name;
    EXPECT_EQ(erases_in(r.olog), c.erases) << name;
    expect_flash(r.boards[1], c.flash, name);
  }
}

// Two files that would take the same address: both are refused, naming
// both, before anything is erased, and the flash keeps what it held. A
// pipe's size shows only once it is read: it is refused when it comes, and
// the file before it keeps its bytes.
TEST(LoadRangeRun, FilesThatOverlapAreRefused) {
  struct {
    std::vector<std::string> args;
    std::string told;
  } cases[] = {
      {{"a.bin@0x10001000", "b.bin@0x10001200"}, "Error: b.bin overlaps a.bin from 0x10001200 to 0x100013e7\n"},
      {{"a.bin@0x10001000", "b.bin@0x10000C19"}, "Error: b.bin overlaps a.bin from 0x10001000 to 0x10001000\n"},
      {{"a.bin@0x10001000", "a.bin@0x10001000"}, "Error: a.bin overlaps a.bin from 0x10001000 to 0x100013e7\n"},
      {{"a.bin@0x10001000", "b.bin@0x10008000", "big.bin@0x10000000"},
       "Error: big.bin overlaps a.bin from 0x10001000 to 0x100013e7\n"
       "Error: big.bin overlaps b.bin from 0x10008000 to 0x100083e7\n"},
      {{"big.bin@0x10000000", "b.bin,0x10009C3F"}, "Error: b.bin overlaps big.bin from 0x10009c3f to 0x10009c3f\n"},
  };
  for (const auto& c : cases) {
    BoardRun board("tarvo11");
    board.put("a.bin", kA);
    board.put("b.bin", kB);
    board.put("big.bin", kBig);
    std::vector<std::string> args = {"-l", "-s"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = board.run(args);
    const std::string name = test::label(c.args);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, told_first() + c.told) << name;
    EXPECT_EQ(r.olog, wake_bytes(1)) << name;
    expect_flash(r.boards[1], {}, name);
  }

  BoardRun board("tarvo11");
  board.put("a.bin", kA);
  RunResult r = board.run_with_input({"-l", "-s", "a.bin@0x10001000", "/dev/stdin@0x10001200"}, kB);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, told_first() + test::loaded_text("a.bin", 0x10001000, kA) +
                       "Now downloading: /dev/stdin @ 0x10001200\n"
                       "Error: /dev/stdin overlaps a.bin from 0x10001200 to 0x100013e7\n");
  EXPECT_EQ(r.olog, wake_bytes(1) + erase_bytes(0x10001000) + load_bytes(0x10001000, 1000) + kA);
  expect_flash(r.boards[1], {{0x10001000, kA}}, "a pipe over a.bin");
}

// Blocks end at multiples of the block size, which only a power of two
// makes whole blocks of: any other size is refused before any erase.
TEST(LoadRangeRun, ABlockSizeThatIsNoPowerOfTwoIsRefused) {
  for (int kilo : {3, 48, 1023}) {
    const std::string knob = "block-size=" + std::to_string(kilo);
    BoardRun board("tarvo11?" + knob);
    board.put("big.bin", kBig);
    RunResult r = board.run({"-l", "big.bin"});
    EXPECT_EQ(r.status, 1) << knob;
    EXPECT_NE(r.out.find("Block size:         " + std::to_string(kilo) + " K\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find("Now downloading")), "Now downloading: big.bin @ 0x10020000\n"
                                                           "Error: Unusable block size " +
                                                               std::to_string(kilo * 1024) + "\n")
        << knob;
    EXPECT_EQ(r.olog, wake_bytes(1) + switch_bytes(115200) + switch_bytes(19200)) << knob;
    EXPECT_TRUE(test::holds_old_image(r.boards[1], kTarvoBase, kTarvoEnd)) << knob;
  }
}

}  // namespace
