#include "protocol/block_load.h"
#include "protocol/file_load.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "record/target_info.h"
#include "tests/support/case_name.h"
#include "tests/support/outcome.h"
#include "tests/support/responder_fixture.h"

namespace {

using test::MonitorSetup;
using test::Outcome;
using test::ResponderTest;
using test::zlib_crc;

// 131 is odd, so 256 bytes in a row that start at a multiple of 256 hold each value once, and i /
// 256 shifts the next such stretch: byte 0 is 0, byte 256 is 1. A stretch lost, doubled or swapped
// therefore shows in the comparison.
std::string pattern(size_t length) {
  std::string s(length, '\0');
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
  return s;
}

// Writes numbers as the tool's own "%#lx" does: lower case, with 0x in front except for zero,
// which is plain "0".
std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%#x", v);
  return text;
}

class LoadFile : public ResponderTest {
 protected:
  // Yields load_file's return value as `status`, with what it printed to standard output and
  // standard error in `out` and `err`.
  Outcome load(const std::string& content, uint32_t address, int16_t no_erase = 0, int16_t quiet = 0) {
    return test::outcome_of([&] {
      return load_file(&device, reinterpret_cast<const uint8_t*>(content.data()), static_cast<int32_t>(content.size()),
                       address, no_erase, quiet);
    });
  }
  // The erase and load commands the target heard.
  std::vector<std::string> commands(char which) const {
    std::vector<std::string> v;
    // The newlines around the commands are heard as empty lines; the length test keeps those out
    // before the first two characters are looked at.
    for (const auto& line : far->lines)
      if (line.size() > 1 && line[0] == which && line[1] == ' ') v.push_back(line);
    return v;
  }
  std::string all_blocks() const {
    std::string s;
    for (const auto& b : far->blocks) s += b;
    return s;
  }
};

struct Blocks {
  int32_t block_size;
  uint32_t address;
  size_t file_size;
  // The load commands expected, in order: address in hex, length in decimal.
  std::vector<std::string> loads;
};

class LoadBlocks : public LoadFile, public ::testing::WithParamInterface<Blocks> {};

// The first block runs to the next multiple of the block size, then whole
// blocks, then what is left; a file that ends on a block's end gives no
// empty block after it.
TEST_P(LoadBlocks, EndAtMultiplesOfTheBlockSize) {
  const Blocks& c = GetParam();
  // The block size has to be in place before the load, which reads it once at its start.
  target_info.block_size = c.block_size;
  connect_monitor({});
  const std::string content = pattern(c.file_size);
  Outcome o = load(content, c.address);
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_EQ(commands('L'), c.loads);
  std::vector<std::string> erases;
  // Each load of at least one byte implies an erase at the same address: "L 0x1008fe00 512" gives
  // "E 0x1008fe00". A length of 0 ends in " 0" and gives none, while " 10" does not match.
  for (const auto& l : c.loads)
    if (l.substr(l.rfind(' ')) != " 0") erases.push_back("E " + l.substr(2, l.find(' ', 2) - 2));
  EXPECT_EQ(commands('E'), erases) << "each block with bytes erased at its own start";
  EXPECT_EQ(all_blocks(), content) << "every byte of the file, in order";
}

// In the first case 0x1008FE00 lies 0x7E00 into its block, which leaves 0x200 or 512 bytes up to
// 0x10090000, and 488 of the 1000 for the next. In the fourth, 768 bytes lead to 0x400, two whole
// blocks follow and 184 bytes remain. The last case ends exactly at the top of the 32-bit
// addresses: the load must stop there, although the address after its last byte wraps to 0.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadBlocks,
    ::testing::Values(Blocks{0x8000, 0x1008FE00, 1000, {"L 0x1008fe00 512", "L 0x10090000 488"}},
                      Blocks{0x8000, 0x10000000, 0x8000, {"L 0x10000000 32768"}},
                      Blocks{0x8000, 0x10000000, 0x8001, {"L 0x10000000 32768", "L 0x10008000 1"}},
                      Blocks{0x400, 0x100, 3000, {"L 0x100 768", "L 0x400 1024", "L 0x800 1024", "L 0xc00 184"}},
                      Blocks{0x8000, 0, 0, {"L 0 0"}},
                      Blocks{0x8000, 0, 10, {"L 0 10"}},
                      Blocks{0x8000, 0xFFFFFF00, 16, {"L 0xffffff00 16"}},
                      Blocks{0x100, 0xFFFFFF80, 128, {"L 0xffffff80 128"}}),
    [](const ::testing::TestParamInfo<Blocks>& i) {
      return test::case_name(std::to_string(i.param.file_size) + " at " + hex(i.param.address) + " blocks " +
                             std::to_string(i.param.block_size));
    });

TEST_F(LoadFile, AGoodLoadSaysWhatItDoes) {
  connect_monitor({});
  const std::string content = pattern(1000);
  Outcome o = load(content, 0x1008FE00);
  EXPECT_EQ(o.status, 1);
  // The CRC starts afresh with each block, so the two values cover bytes 0 to 511 and 512 to 999
  // and not the file so far.
  EXPECT_EQ(o.out, "Erasing block @ 0x1008fe00\n"
                   "Block transfer ready. CRC is " + hex(zlib_crc(content.substr(0, 512))) + ".\n"
                   "Erasing block @ 0x10090000\n"
                   "Block transfer ready. CRC is " + hex(zlib_crc(content.substr(512))) + ".\n");
  // Progress is printed at every 1024th byte of the file, beginning with byte 0, so 1000 bytes
  // give a single line: 1000 - 0 - 1 is 999.
  EXPECT_EQ(o.err, "Downloading: 999    \r");
}

TEST_F(LoadFile, SwitchesDecideTheMessagesAndTheErase) {
  // `quiet` silences the notices and the progress, but not the erase itself. Verbosity brings back
  // the ready line alone, as the fourth row shows.
  struct {
    int16_t no_erase, quiet, verbosity;
    bool erases, erase_notice, ready, progress;
  } cases[] = {
      {0, 0, 0, true, true, true, true},
      {1, 0, 0, false, false, true, true},
      {0, 1, 0, true, false, false, false},
      {0, 1, 1, true, false, true, false},
      {1, 1, 0, false, false, false, false},
  };
  for (const auto& c : cases) {
    connect_monitor({});
    target_info.verbosity = c.verbosity;
    Outcome o = load(pattern(100), 0x8000, c.no_erase, c.quiet);
    std::string label = std::to_string(c.no_erase) + std::to_string(c.quiet) + std::to_string(c.verbosity);
    EXPECT_EQ(o.status, 1) << label;
    // Three of the rounds erase the same block, and each must count one erase, so the record of
    // blocks already erased has to be empty again for each round.
    EXPECT_EQ(commands('E').size(), c.erases ? 1u : 0u) << label;
    EXPECT_EQ(o.out.find("Erasing block @ 0x8000\n") != std::string::npos, c.erase_notice) << label;
    EXPECT_EQ(o.out.find("Block transfer ready.") != std::string::npos, c.ready) << label;
    EXPECT_EQ(o.err, c.progress ? "Downloading: 99    \r" : "") << label;
    com_close(&device);
  }
}

TEST_F(LoadFile, ProgressCountsTheWholeFile) {
  // The number shown is size - sent - 1, at sent = 0, 1024 and so on over the whole file. With
  // 1536 bytes from 0x1008FE00 the first block takes 512, so byte 1024 falls in the second block
  // and shows 511. With 1025 bytes the second line shows 0; with 1024 there is no second line.
  struct {
    uint32_t address;
    size_t size;
    const char* err;
  } cases[] = {
      {0, 2048, "Downloading: 2047    \rDownloading: 1023    \r"},
      {0x1008FE00, 1536, "Downloading: 1535    \rDownloading: 511    \r"},  // the second line in block 2
      {0, 1024, "Downloading: 1023    \r"},
      {0, 1025, "Downloading: 1024    \rDownloading: 0    \r"},
      {0, 0, ""},
  };
  for (const auto& c : cases) {
    connect_monitor({});
    Outcome o = load(pattern(c.size), c.address, 1, 0);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.err) << c.size;
    com_close(&device);
  }
}

TEST_F(LoadFile, CheckValueInEveryWayTheTargetMayWriteIt) {
  // 0xCBF43926 is the well-known CRC-32 check value of "123456789". The list has it in hex of
  // either case, in decimal, in octal with its leading 0, and with blanks in front.
  for (const char* crc : {"0xCBF43926", "0xcbf43926", "0XCBF43926", "3421780262", "031375034446", "  0xcbf43926"}) {
    MonitorSetup setup;
    setup.closing = [crc](const std::string&) { return std::string("CRC:") + crc + "\n> "; };
    connect_monitor(setup);
    Outcome o = load("123456789", 0, 1, 1);
    EXPECT_EQ(o.status, 1) << crc << "\n" << o.out;
    com_close(&device);
  }
  connect_monitor({});
  target_info.verbosity = 1;
  EXPECT_EQ(load("123456789", 0, 1, 1).out, "Block transfer ready. CRC is 0xcbf43926.\n");
  // Every one of the 32 bits counts.
  for (const char* crc : {"0x4bf43926", "0xcbf43927", "0xcbf53926", "0x1cbf43926"}) {
    MonitorSetup setup;
    setup.closing = [crc](const std::string&) { return std::string("CRC: ") + crc + "\n"; };
    connect_monitor(setup);
    Outcome o = load("123456789", 0, 1, 1);
    // The first three values differ in bit 31, bit 0 and bit 16 and must fail. 0x1cbf43926 differs
    // only in bit 32, above the CRC's width, and is accepted.
    EXPECT_EQ(o.status, crc == std::string("0x1cbf43926") ? 1 : 0) << crc;
    com_close(&device);
  }
}

// An empty file is one load of no bytes, with nothing to erase for. A
// target that has no bytes to wait for may give the CRC at once, inside
// the reply to "L", or after a pause, as the closing reply.
TEST_F(LoadFile, EmptyFileIsOneBlockWithoutDataOrErase) {
  // 5 ms falls within the one-second wait for the reply to "L"; 1.5 s is past it, so that CRC
  // arrives during the closing exchange.
  for (uint64_t crc_after_us : {5000u, 1500000u}) {
    MonitorSetup setup;
    setup.closing = [](const std::string&) { return std::string("CRC: 0\n"); };
    setup.closing_delay_us = crc_after_us;
    connect_monitor(setup);
    Outcome o = load("", 0);
    EXPECT_EQ(o.status, 1) << crc_after_us;
    EXPECT_EQ(commands('E'), std::vector<std::string>{}) << "nothing to erase for";
    EXPECT_EQ(commands('L'), std::vector<std::string>{"L 0 0"});
    // The CRC-32 of no bytes is 0: the start value 0xFFFFFFFF is complemented with nothing added.
    EXPECT_EQ(o.out, "Block transfer ready. CRC is 0.\n") << crc_after_us;
    EXPECT_EQ(far->sent, "\nL 0 0\n") << "no data";
    com_close(&device);
  }
  // A block without bytes is still checked, so a CRC other than 0 fails it.
  MonitorSetup wrong;
  wrong.closing = [](const std::string&) { return std::string("CRC: 0x5\n"); };
  connect_monitor(wrong);
  EXPECT_EQ(load("", 0, 1, 1).out, "Error: CRC error. Expected 0, got 0x5.\n");
}

// The CRC in the reply to "L" of an empty block counts only whole too:
// near misses there leave the tool waiting for the closing reply.
TEST_F(LoadFile, AnEmptyBlocksCrcInTheReplyToLIsTheWholeKey) {
  MonitorSetup setup;
  // "NRC:" lacks the key's first character and "CRC 5" its colon. Taking either for the key would
  // skip the closing exchange, and the good CRC there would go unread.
  setup.load_answer = "ready, NRC: 5, CRC 5\n";
  setup.closing = [](const std::string&) { return std::string("CRC: 0\n"); };
  setup.closing_delay_us = 1500000;  // after the reply to "L" has ended
  connect_monitor(setup);
  Outcome o = load("", 0, 1, 1);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "") << "the CRC came in the closing reply";
}

struct Failure {
  const char* name;
  MonitorSetup setup;
  // The expected return value. It is 1 where the answer resembles a failure but the load must go
  // through.
  int result;
  std::string out;  // with {crc} for the block's own CRC
  // Whether the 100 bytes reached the target: a failed erase or a refused load stops before them,
  // a CRC failure comes after.
  bool data_sent;
};

class LoadFailures : public LoadFile, public ::testing::WithParamInterface<Failure> {};

// Every failure says why on standard output and stops the load; an
// "error:" next to a good CRC is told but is no failure.
TEST_P(LoadFailures, SayWhyAndStop) {
  const Failure& c = GetParam();
  connect_monitor(c.setup);
  const std::string content = pattern(100);
  // Quiet, so that standard output holds nothing but the messages under test.
  Outcome o = load(content, 0x10000000, 0, 1);
  std::string out = c.out;
  // Puts the block's CRC in for each {crc}; the loop ends because the hex text put in never
  // contains the mark itself.
  for (size_t at; (at = out.find("{crc}")) != std::string::npos;) out.replace(at, 5, hex(zlib_crc(content)));
  EXPECT_EQ(o.status, c.result);
  EXPECT_EQ(o.out, out);
  EXPECT_EQ(all_blocks(), c.data_sent ? content : "");
}

// The keys are case-sensitive and differ by command: an erase fails on "error", a load on
// "Error:", and the closing reply is searched for "error:" and "CRC:". Hence "Error 3? no: erased"
// lets the erase pass. The text after a key is shown with its leading blank, which gives two
// blanks after "from target:", and a load refusal is cut at the first CR or LF.
INSTANTIATE_TEST_SUITE_P(
    Replies, LoadFailures,
    ::testing::Values(
        Failure{"erase_error", {.erase_answer = "flash error 3\n"}, 0,
                "Error: Cannot erase block at address 0x10000000\n", false},
        Failure{"capital_Error_is_no_erase_failure", {.erase_answer = "Error 3? no: erased\n"}, 1, "", true},
        Failure{"load_refused", {.load_answer = "Error: address out of range\r\nmore\n"}, 0,
                "Error: Got error from target:  address out of range\n", false},
        Failure{"no_crc", {.closing = [](const std::string&) { return std::string("done\n"); }}, 0,
                "Error: Failed to get the CRC\n", true},
        Failure{"wrong_crc", {.closing = [](const std::string&) { return std::string("CRC: 0x12345678\n"); }}, 0,
                "Error: CRC error. Expected {crc}, got 0x12345678.\n", true},
        Failure{"crc_no_number", {.closing = [](const std::string&) { return std::string("CRC: none\n"); }}, 0,
                "Error: CRC error. Expected {crc}, got \"none\".\n", true},
        // The target's own texts are shown, not obeyed by the terminal.
        Failure{"crc_text_with_control_bytes",
                {.closing = [](const std::string&) { return std::string("CRC: \x1b]0;x\x07\x9b" "2J\r\n"); }}, 0,
                "Error: CRC error. Expected {crc}, got \"\\x1b]0;x\\x07\\x9b2J\".\n", true},
        Failure{"load_refused_with_control_bytes", {.load_answer = "Error: \x1b[5mlocked\x07\r\n"}, 0,
                "Error: Got error from target:  \\x1b[5mlocked\\x07\n", false},
        Failure{"error_beside_a_good_crc",
                {.closing =
                     [](const std::string& block) { return "error: flash warm\n" + test::crc_reply(block); }},
                1, "Error: Got \" flash warm\nCRC: {crc}\n\"", true},
        // Each key counts only whole: near misses that hold all of it but
        // its first or its last character.
        Failure{"erro_is_no_erase_failure", {.erase_answer = "erro 3? no: erased\n"}, 1, "", true},
        Failure{"lowercase_error_is_no_load_refusal", {.load_answer = "error: none, Error 5\n"}, 1, "", true},
        Failure{"capital_Error_beside_a_good_crc_is_not_told",
                {.closing = [](const std::string& block) { return "Error: warm\n" + test::crc_reply(block); }}, 1,
                "", true},
        Failure{"crc_without_its_C", {.closing =
                                          [](const std::string& block) {
                                            return "N" + test::crc_reply(block).substr(1);  // "NRC: 0x..."
                                          }},
                0, "Error: Failed to get the CRC\n", true}),
    [](const ::testing::TestParamInfo<Failure>& i) { return std::string(i.param.name); });

TEST_F(LoadFile, ErrorBesideAGoodCrcIsFollowedByTheReadyLine) {
  MonitorSetup setup;
  setup.closing = [](const std::string& block) { return "error: warm\n" + test::crc_reply(block); };
  connect_monitor(setup);
  const std::string content = pattern(10);
  Outcome o = load(content, 0, 1, 0);
  // The quoted text runs to the end of the reply and includes its newline. The closing quote adds
  // none, so the ready line follows directly on it.
  EXPECT_EQ(o.out, "Error: Got \" warm\nCRC: " + hex(zlib_crc(content)) + "\n\"Block transfer ready. CRC is " +
                       hex(zlib_crc(content)) + ".\n");
}

TEST_F(LoadFile, AFailedBlockEndsTheLoad) {
  // Counts the closing replies across the load, so the second block alone gets a wrong CRC. The
  // lambda refers to this variable, which must outlive the load.
  int blocks = 0;
  MonitorSetup setup;
  setup.closing = [&blocks](const std::string& block) {
    return ++blocks == 2 ? std::string("CRC: 0x1\n") : test::crc_reply(block);
  };
  target_info.block_size = 0x400;
  connect_monitor(setup);
  Outcome o = load(pattern(0x1000), 0x4000, 0, 1);
  EXPECT_EQ(o.status, 0);
  // 0x1000 bytes in blocks of 0x400 would make four blocks. The second is erased and sent before
  // its CRC fails, so two of each are seen.
  EXPECT_EQ(commands('E'), (std::vector<std::string>{"E 0x4000", "E 0x4400"})) << "nothing after block 2";
  EXPECT_EQ(far->blocks.size(), 2u);
}

struct Pauses {
  uint32_t address;
  size_t length;
  // Counted from 0 at the start of the data, not as addresses.
  std::vector<size_t> after;  // data bytes followed by a pause
};

class LoadPauses : public LoadFile, public ::testing::WithParamInterface<Pauses> {};

// After each byte at a multiple of 64 the tool waits for the target's flow
// byte; a target that sends none costs a whole second there.
TEST_P(LoadPauses, WaitAfterEverySixtyFourthAddress) {
  const Pauses& c = GetParam();
  MonitorSetup setup;
  // Without a flow byte the tool waits out its full second, which makes each pause stand out in
  // the send times.
  setup.flow = nullptr;
  connect_monitor(setup);
  Outcome o = load(pattern(c.length), c.address, 1, 1);
  EXPECT_EQ(o.status, 1) << o.out;
  // The data are the last bytes sent, since the closing exchange sends nothing; this is the index
  // of the first one.
  const size_t first = far->sent.size() - c.length;
  // Stops one byte early: a pause is measured up to the next byte, and the last byte has none
  // after it.
  for (size_t i = 0; i + 1 < c.length; ++i) {
    uint64_t gap = far->sent_at_us[first + i + 1] - far->sent_at_us[first + i];
    bool paused = std::find(c.after.begin(), c.after.end(), i) != c.after.end();
    if (paused) {
      // A little under the second, to leave room for rounding in the timing.
      EXPECT_GE(gap, 990000u) << i;
    } else {
      // At 19200 baud a character of 10 bits takes about 521 us, far below this bound.
      EXPECT_LT(gap, 5000u) << i;
    }
  }
}

// Addresses count here, not bytes sent: from 0x41, byte 63 lands on 0x80 and byte 127 on 0xC0.
// From 0x7, 50 bytes end at 0x38, short of the first multiple of 64.
INSTANTIATE_TEST_SUITE_P(Addresses, LoadPauses,
                         ::testing::Values(Pauses{0x40, 64, {0}}, Pauses{0x40, 130, {0, 64, 128}},
                                           Pauses{0x41, 130, {63, 127}}, Pauses{0x7, 50, {}}),
                         [](const ::testing::TestParamInfo<Pauses>& i) {
                           return test::case_name(std::to_string(i.param.length) + " bytes at " + hex(i.param.address));
                         });

TEST_F(LoadFile, AFlowByteEndsThePauseAtOnce) {
  connect_monitor({});
  const size_t length = 200;
  load(pattern(length), 0, 1, 1);
  const size_t first = far->sent.size() - length;
  const uint64_t took = far->sent_at_us.back() - far->sent_at_us[first];
  // The pauses follow bytes 0, 64, 128 and 192. 200 characters at 19200 baud take about 104 ms, so
  // the bound leaves no room for even one full second of waiting.
  EXPECT_LT(took, 200000u) << "four pauses, each as long as one flow byte";
}

// What the target says during the data is thrown away at each pause, so
// that it does not end up in the closing reply.
TEST_F(LoadFile, ChatterBeforeAPauseIsDiscarded) {
  MonitorSetup setup;
  setup.flow = [](uint32_t address) {
    // The first "." answers the wait for the flow byte and the rest is noise to be flushed. It
    // holds "error:", which would be reported if it got into the closing reply.
    return address == 0 ? std::string(".error: error: error: error: noise\n") : std::string(".");
  };
  connect_monitor(setup);
  // 256 bytes bring further pauses after addresses 64, 128 and 192, so noise that arrives after
  // the first flush is dropped as well.
  Outcome o = load(pattern(256), 0, 1, 1);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out.find("Error: Got"), std::string::npos) << o.out;
}

// Blocks end at multiples of the block size: none but a power of two cuts
// the flash into whole blocks.
TEST_F(LoadFile, ABlockSizeThatCannotEndABlockIsRefused) {
  // 0 and INT32_MIN have at most one bit set and would pass a test for powers of two, so the sign
  // check has to catch them. 3072, 0x8001 and 0x7FFFFFFF are positive but have several bits set.
  for (int32_t size : {0, -1024, INT32_MIN, 3072, 0x8001, 0x7FFFFFFF}) {
    target_info.block_size = size;
    connect_monitor({});
    Outcome o = load(pattern(100), 0x8000);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "Error: Unusable block size " + std::to_string(size) + "\n");
    EXPECT_EQ(far->sent, "") << "nothing was sent";
    com_close(&device);
  }
}

TEST_F(LoadFile, EraseAloneAsksForFiveSecondsOfPatience) {
  MonitorSetup setup;
  // Just inside the five seconds an erase may take, and well beyond the one second that other
  // replies get.
  setup.erase_us = 4500000;  // a slow chip
  connect_monitor(setup);
  EXPECT_EQ(erase_block(&device, 0x20000), 1);
  // The command has one newline in front and three behind: the first gives the empty line before
  // it, the last two the empty lines after it.
  EXPECT_EQ(far->lines, (std::vector<std::string>{"", "E 0x20000", "", ""}));

  setup.erase_answer = "error: locked\n";
  connect_monitor(setup);
  EXPECT_EQ(erase_block(&device, 0x20000), 0) << "the answer came after 4.5 s and was still heard";
}

}  // namespace
