// VANTREL_RETRY=N: a block that fails is erased and loaded again, up to N
// more times, against the simulated board whose faults fail a load once
// (flaky=N), every time (flip-bit, load-error) or leave it without its
// CRC (drop-byte). What the user is told, the status, what crossed the
// line, what the board's trace shows and what the flash holds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/hex8.h"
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
using test::zlib_crc;

constexpr uint32_t kFirst = 0x1008fe00;   // 512 bytes to the block's end
constexpr uint32_t kSecond = 0x10090000;  // the other 488

const std::string kRom = test::image_bytes(1000);
const std::string kFirstBlock = kRom.substr(0, 512);
const std::string kSecondBlock = kRom.substr(512);

const std::string kEraseFirst = "Erasing block @ 0x1008fe00\n";
const std::string kLoadedFirst = erase_bytes(kFirst) + load_bytes(kFirst, 512) + kFirstBlock;
const std::string kLoadedSecond = erase_bytes(kSecond) + load_bytes(kSecond, 488) + kSecondBlock;

std::string told_before_load() {
  return "Comm. device name:  com1\n" + test::shown_description(test::profile("tarvo11"), 115200) +
         "Now downloading: rom.bin @ 0x1008fe00\n";
}

std::string flipped(std::string bytes, size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

std::string crc_error(const std::string& got) {
  return "Error: CRC error. Expected " + hex(zlib_crc(kFirstBlock)) + ", got " + hex(zlib_crc(got)) + ".\n";
}

std::string again(int attempt, int of) {
  return "Trying block @ 0x1008fe00 again (attempt " + std::to_string(attempt) + " of " + std::to_string(of) + ")\n";
}

std::string ready(const std::string& block) { return "Block transfer ready. CRC is " + hex(zlib_crc(block)) + ".\n"; }

size_t count_of(const std::string& text, const std::string& key) {
  size_t n = 0;
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) ++n;
  return n;
}

RunResult run_rom(const std::string& knob, const char* retry, std::vector<std::string> args = {}) {
  BoardRun board("tarvo11?" + knob);
  board.put("rom.bin", kRom);
  if (retry) board.set_env("VANTREL_RETRY", retry);
  args.push_back("-l");
  args.push_back("rom.bin@0x1008FE00");
  return board.run(args);
}

// flaky=N fails the first N loads; each retry erases the block again and
// sends it whole again, and a block that comes right lets the file go on.
TEST(BlockRetryRun, AFlakyBlockIsTriedAgainUpToNMoreTimes) {
  const std::string bad = crc_error(flipped(kFirstBlock, 0));
  struct {
    const char* knob;
    const char* retry;  // null: the variable unset
    std::vector<std::string> switches;
    int status;
    std::string out;      // after the announcement
    std::string traffic;  // after the switch to the load speed
    bool whole;           // the flash holds the file
  } cases[] = {
      {"flaky=1", nullptr, {}, 1, kEraseFirst + bad, kLoadedFirst + switch_bytes(19200), false},
      {"flaky=1", "0", {}, 1, kEraseFirst + bad, kLoadedFirst + switch_bytes(19200), false},
      {"flaky=1", "1", {}, 0,
       kEraseFirst + bad + again(2, 2) + kEraseFirst + ready(kFirstBlock) + "Erasing block @ 0x10090000\n" +
           ready(kSecondBlock),
       kLoadedFirst + kLoadedFirst + kLoadedSecond + switch_bytes(19200), true},
      // Quiet: the errors and the attempts, nothing of what went well.
      {"flaky=1", "1", {"-q"}, 0, bad + again(2, 2), kLoadedFirst + kLoadedFirst + kLoadedSecond + switch_bytes(19200),
       true},
      {"flaky=2", "1", {}, 1, kEraseFirst + bad + again(2, 2) + kEraseFirst + bad,
       kLoadedFirst + kLoadedFirst + switch_bytes(19200), false},
      {"flaky=2", "2", {}, 0,
       kEraseFirst + bad + again(2, 3) + kEraseFirst + bad + again(3, 3) + kEraseFirst + ready(kFirstBlock) +
           "Erasing block @ 0x10090000\n" + ready(kSecondBlock),
       kLoadedFirst + kLoadedFirst + kLoadedFirst + kLoadedSecond + switch_bytes(19200), true},
      // The most it takes.
      {"flaky=1", "10", {}, 0,
       kEraseFirst + bad + again(2, 11) + kEraseFirst + ready(kFirstBlock) + "Erasing block @ 0x10090000\n" +
           ready(kSecondBlock),
       kLoadedFirst + kLoadedFirst + kLoadedSecond + switch_bytes(19200), true},
      // A fault that every attempt meets: each one tried, then the end.
      {"flip-bit=5", "1", {}, 1, kEraseFirst + crc_error(flipped(kFirstBlock, 5)) + again(2, 2) + kEraseFirst +
           crc_error(flipped(kFirstBlock, 5)),
       kLoadedFirst + kLoadedFirst + switch_bytes(19200), false},
      {"load-error", "2", {}, 1,
       kEraseFirst + "Error: Got error from target:  the flash is write-protected\n" + again(2, 3) + kEraseFirst +
           "Error: Got error from target:  the flash is write-protected\n" + again(3, 3) + kEraseFirst +
           "Error: Got error from target:  the flash is write-protected\n",
       erase_bytes(kFirst) + load_bytes(kFirst, 512) + erase_bytes(kFirst) + load_bytes(kFirst, 512) +
           erase_bytes(kFirst) + load_bytes(kFirst, 512) + switch_bytes(19200),
       false},
      // An erase that failed stays failed: not tried again.
      {"erase-error", "2", {}, 1, kEraseFirst + "Error: Cannot erase block at address 0x1008fe00\n",
       erase_bytes(kFirst) + switch_bytes(19200), false},
  };
  for (auto& c : cases) {
    const std::string name = std::string(c.knob) + ", VANTREL_RETRY=" + (c.retry ? c.retry : "(unset)") +
                             (c.switches.empty() ? "" : " " + c.switches[0]);
    RunResult r = run_rom(c.knob, c.retry, c.switches);
    EXPECT_EQ(r.status, c.status) << name;
    EXPECT_EQ(r.out, (c.switches.empty() ? told_before_load() : "") + c.out) << name;
    EXPECT_EQ(r.olog, wake_bytes(1) + switch_bytes(115200) + c.traffic) << name;
    EXPECT_EQ(r.ilog, r.boards[1].sent) << name;
    EXPECT_EQ(test::flash_text(r.boards[1], kFirst, 1000) == kRom, c.whole) << name;
  }
}

// The board's own trace shows the retry: its second erase answered after
// the CRC that did not match, the block loaded again behind it, and the
// flash right in the end.
TEST(BlockRetryRun, TheBoardsTraceShowsTheSecondEraseAndLoad) {
  BoardRun probe("tarvo11");
  const std::string trace = probe.path("trace.txt");
  BoardRun board("tarvo11?flaky=1&trace=" + trace);
  board.put("rom.bin", kRom);
  board.set_env("VANTREL_RETRY", "1");
  RunResult r = board.run({"-q", "rom.bin@0x1008FE00"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::ifstream in(trace);
  ASSERT_TRUE(in) << trace;
  std::string heard, said;
  std::vector<uint64_t> heard_at, said_at;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    uint64_t at = 0;
    char way = 0;
    unsigned byte = 0;
    words >> at >> way >> std::hex >> byte;
    (way == 'r' ? heard : said).push_back(static_cast<char>(byte));
    (way == 'r' ? heard_at : said_at).push_back(at);
  }
  EXPECT_EQ(heard, r.boards[1].received);
  EXPECT_EQ(said, r.boards[1].sent);
  const std::string erase = "E 0x1008fe00";
  const std::string load = load_bytes(kFirst, 512);
  EXPECT_EQ(count_of(heard, erase), 2u);
  EXPECT_EQ(count_of(heard, load + kFirstBlock), 2u);
  EXPECT_EQ(count_of(said, "erased 0x10088000-0x1008ffff"), 2u);
  const std::string bad_crc = "CRC: " + board::hex8(zlib_crc(flipped(kFirstBlock, 0)));
  const size_t crc_at = said.find(bad_crc);
  ASSERT_NE(crc_at, std::string::npos) << said;
  const size_t second_erase = heard.find(erase, heard.find(erase) + 1);
  ASSERT_NE(second_erase, std::string::npos);
  EXPECT_GT(heard_at[second_erase], said_at[crc_at]) << "erased again after the CRC that did not match";
  EXPECT_LT(heard.find(erase, second_erase), heard.rfind(load)) << "loaded again after it";
  EXPECT_EQ(test::flash_text(r.boards[1], kFirst, 1000), kRom);
}

// A board that lost a byte has no CRC and still takes data: it is fed the
// rest of its block (0xFF until it says its CRC, a look every 64 bytes)
// and a line end, so that the retry's erase finds its prompt, not data.
TEST(BlockRetryRun, WithoutItsCrcTheBoardGetsTheRestOfItsBlockFirst) {
  RunResult r = run_rom("drop-byte=5", "1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, told_before_load() + kEraseFirst + "Error: Failed to get the CRC\n" + again(2, 2) + kEraseFirst +
                       "Error: Failed to get the CRC\n");
  EXPECT_EQ(r.olog, wake_bytes(1) + switch_bytes(115200) + kLoadedFirst + std::string(64, '\xff') + "\n" +
                        kLoadedFirst + switch_bytes(19200));
  const board::BoardState& st = r.boards[1];
  EXPECT_EQ(count_of(st.sent, "erased 0x10088000-0x1008ffff"), 2u) << "the second erase heard as one";
  // The second attempt's bytes, the one it lost left out.
  EXPECT_EQ(test::flash_text(st, kFirst, 511), kFirstBlock.substr(0, 5) + kFirstBlock.substr(6));
}

// A block that an earlier file of the run shares is not erased again, for
// that file's bytes would go; under -n nothing is erased, and the block is
// only loaded again.
TEST(BlockRetryRun, ABlockSharedWithAnEarlierFileIsNotErasedAgain) {
  constexpr uint32_t kX = 0x10090000, kY = 0x10090100;  // one block
  for (bool no_erase : {false, true}) {
    std::string x = test::image_bytes(100, 7), y = test::image_bytes(600, 8);
    if (no_erase) {
      for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<char>(x[i] & board::old_image_byte(kX - 0x10000000 + static_cast<uint32_t>(i)));
      for (size_t i = 0; i < y.size(); ++i)
        y[i] = static_cast<char>(y[i] & board::old_image_byte(kY - 0x10000000 + static_cast<uint32_t>(i)));
    }
    // What a byte of y comes to, flipped: on erased flash the flip itself;
    // under -n programmed over the old image, which may hold that bit
    // clear already. The first byte whose flip shows, past x's 100, so
    // that only y's load goes wrong.
    auto held_at = [&](size_t at) {
      std::string held = flipped(y, at);
      if (no_erase) held[at] = static_cast<char>(held[at] & board::old_image_byte(kY - 0x10000000 + static_cast<uint32_t>(at)));
      return held;
    };
    size_t at = 100;
    while (held_at(at) == y) ++at;
    ASSERT_LT(at, y.size());
    BoardRun board("tarvo11?flip-bit=" + std::to_string(at));
    board.put("x.bin", x);
    board.put("y.bin", y);
    board.set_env("VANTREL_RETRY", "1");
    std::vector<std::string> args = {"-q", "-l", "x.bin@0x10090000", "y.bin@0x10090100"};
    if (no_erase) args.insert(args.begin(), "-n");
    RunResult r = board.run(args);
    const std::string name = no_erase ? "-n" : "erasing";
    EXPECT_EQ(r.status, 1) << name;
    const std::string bad = "Error: CRC error. Expected " + hex(zlib_crc(y)) + ", got " + hex(zlib_crc(held_at(at))) + ".\n";
    const std::string sent_y = load_bytes(kY, 600) + y;
    if (no_erase) {
      EXPECT_EQ(r.out, bad + "Trying block @ 0x10090100 again (attempt 2 of 2)\n" + bad) << name;
      EXPECT_EQ(r.olog, wake_bytes(1) + switch_bytes(115200) + load_bytes(kX, 100) + x + switch_bytes(19200) +
                            switch_bytes(115200) + sent_y + sent_y + switch_bytes(19200))
          << name << ": loaded again, never erased";
    } else {
      EXPECT_EQ(r.out, bad + "Not trying block @ 0x10090100 again: erasing it would lose x.bin\n") << name;
      EXPECT_EQ(r.olog, wake_bytes(1) + switch_bytes(115200) + erase_bytes(kX) + load_bytes(kX, 100) + x +
                            switch_bytes(19200) + switch_bytes(115200) + sent_y + switch_bytes(19200))
          << name;
    }
    EXPECT_EQ(test::flash_mismatch(r.boards[1], kX, x), "") << name << ": x.bin kept";
  }
}

// Every whole number from 0 to 10 is a count of retries: the run burns.
TEST(BlockRetryRun, EveryCountUpToTenIsTaken) {
  for (const char* value : {"0", "1", "5", "9", "10", "09"}) {
    BoardRun board("tarvo11");
    board.put("rom.bin", kRom);
    board.set_env("VANTREL_RETRY", value);
    RunResult r = board.run({"-l", "rom.bin@0x1008FE00"});
    EXPECT_EQ(r.status, 0) << '"' << value << '"' << r.err;
    EXPECT_EQ(r.err.find("VANTREL_RETRY"), std::string::npos) << '"' << value << '"';
    EXPECT_EQ(test::flash_mismatch(r.boards[1], 0x1008FE00, kRom), "") << '"' << value << '"';
  }
}

// A value that is no count of retries ends the run before anything goes
// to the line, naming the variable.
TEST(BlockRetryRun, ABadValueEndsTheRunBeforeItStarts) {
  for (const char* value : {"x", "", "-1", "+1", " 1", "1x", "0x2", "11", "99999999999999999999"}) {
    BoardRun board("tarvo11");
    board.put("rom.bin", kRom);
    board.set_env("VANTREL_RETRY", value);
    RunResult r = board.run({"-l", "rom.bin@0x1008FE00"});
    EXPECT_EQ(r.status, 1) << '"' << value << '"';
    EXPECT_EQ(r.out, "") << '"' << value << '"';
    EXPECT_EQ(r.err, "Error: VANTREL_RETRY must be a whole number from 0 to 10, not \"" + std::string(value) + "\"\n")
        << '"' << value << '"';
    EXPECT_EQ(r.boards[1].received, "") << '"' << value << '"' << ": nothing sent";
    EXPECT_TRUE(test::holds_old_image(r.boards[1], 0x10088000, 0x10098000)) << '"' << value << '"';
  }
}

}  // namespace
