/*
 * Drives a Monitor over a simulated wire and checks what it answers, when, and what it leaves in
 * the flash and the recorded state. Time is just a number passed along, so seconds of erasing cost
 * nothing, but it has to run forwards. Bench types bytes in and collects the replies; load adds
 * the data phase, waiting at flow points as a real sender would. The later tests build a Faults
 * from a knob's text and look for the one thing it changes.
 */
#include "board/monitor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "board/description.h"
#include "board/profiles.h"
#include "tests/support/case_name.h"
#include "tests/support/whole_byte_time.h"

namespace board {
namespace {

constexpr uint64_t kSecond = 1'000'000;
// A byte takes ten bits, 520.8 µs at 19200. in_after rounds once for the whole run, so three bytes
// end at 1562 µs, where three times 520 would give 1560.
const uint64_t k19200 = test::whole_byte_us(19200);  // 520 µs, of 520.8
// When the last of `n` bytes sent back to back at 19200 is in.
constexpr uint64_t in_after(uint64_t n) { return n * 10'000'000 / 19200; }

// A far end wired to a monitor: it types at a speed, byte after byte, and
// hears what comes back at a speed.
class Bench {
 public:
  // The name must belong to a known profile, because the lookup's result is dereferenced
  // unchecked.
  explicit Bench(const char* board = "tarvo11", Faults faults = {})
      : profile(*find_profile(board)), monitor(profile, faults) {}

  // Sends `text` at `baud` from `at_us` (or when the previous byte is
  // out); returns when its last byte is in.
  uint64_t type(const std::string& text, uint64_t at_us, int32_t baud = 19200) {
    // With no text to send, the starting time comes back unchanged.
    uint64_t in = at_us;
    for (unsigned char c : text) {
      in = wire.put(at_us, c, baud);
      monitor.receive(in, c, baud);
    }
    return in;
  }
  // What has arrived back by `until_us`, heard at `baud`.
  std::string heard(uint64_t until_us, int32_t baud = 19200) {
    std::vector<line::SpeedChange> ear{{0, baud}};
    std::string out;
    uint8_t buf[512];
    // Goes on until nothing more is due, as an answer may be longer than the buffer. What is taken
    // is gone, so a second call returns just what came since.
    for (size_t n; (n = monitor.take_output(until_us, &ear, buf, sizeof buf)) > 0;)
      out.append(reinterpret_cast<char*>(buf), n);
    return out;
  }
  // A command line typed at the command speed once the board is quiet;
  // what comes back until a second passes without a byte, as the tool
  // gathers an answer.
  std::string say(const std::string& line) {
    // An earlier type may have left the wire busy beyond now; starting sooner would put this line
    // in among those bytes.
    now = std::max(now, wire.busy_until_us());
    now = type(line + "\n", now);
    std::vector<line::SpeedChange> ear{{0, 19200}};
    std::string out;
    uint8_t c = 0;
    // Jumps from arrival to arrival. With nothing queued the next arrival is UINT64_MAX and the
    // loop ends; so does a pause longer than a second, which leaves anything later for the next
    // call.
    while (monitor.next_output_us() <= now + kSecond) {
      // Echoes of the first characters are back before the line is fully typed, so the next
      // arrival can lie before now.
      now = std::max(now, monitor.next_output_us());
      if (monitor.take_output(now, &ear, &c, 1) == 1) out.push_back(static_cast<char>(c));
    }
    return out;
  }
  const BoardState& state() const { return *monitor.state(); }

  // Must stay ahead of monitor, which is built from it: members are initialised in the order they
  // are declared.
  BoardProfile profile;
  Monitor monitor;
  line::WireDirection wire;
  uint64_t now = 0;
};

// Gives a value to compare with that does not come from the board's own CRC code.
uint32_t zlib_crc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string crc_line(uint32_t crc) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "CRC: 0x%08x\n", crc);
  return buf;
}

// Neighbouring bytes differ by 37 or 38, so a lost or doubled byte shows. The shift by 7 keeps the
// pattern from repeating after 256 bytes: with seed 1, byte 0 is 11 and byte 256 is 13.
std::string pattern(size_t size, unsigned seed = 1) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s.push_back(static_cast<char>((i * 37 + seed * 11 + (i >> 7)) & 0xFF));
  return s;
}

std::string flash_bytes(const BoardState& st, uint32_t address, size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s.push_back(static_cast<char>(flash_at(st, address + static_cast<uint32_t>(i))));
  return s;
}

// ---- Echo and description ----

TEST(Monitor, EchoesEachCharacterOneLineTimeAfterItCameIn) {
  Bench b;
  const uint64_t first_in = b.type("xyz", 0);
  ASSERT_EQ(first_in, in_after(3));
  // 'x' is in at 520 µs; its echo is back one line time later.
  EXPECT_EQ(b.heard(2 * k19200 - 1), "");
  // The echo starts at 520 µs, when 'x' is in, and needs another 520 to arrive.
  EXPECT_EQ(b.heard(2 * k19200), "x");
  EXPECT_EQ(b.heard(in_after(3) + k19200 - 1), "y");
  // 'z' is in at 1562 µs and its echo is due about 2082; the extra microsecond allows for the
  // rounding of byte times.
  EXPECT_EQ(b.heard(in_after(3) + k19200 + 1), "z");
  EXPECT_EQ(b.state().received, "xyz");
}

struct DescriptionCase {
  const char* board;
  const char* text;
};

class Description : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(Description, AnswersIdentifyWithTheBoardsOwnKeys) {
  Bench b(GetParam().board);
  // The echo of the command comes first, then the description, then the prompt.
  EXPECT_EQ(b.say("i"), std::string("i\n") + GetParam().text + "> ");
  // With a blank behind it, as the tool confirms a new speed.
  EXPECT_EQ(b.say("i "), std::string("i \n") + GetParam().text + "> ");
}

// The texts are spelled out in full rather than built by describe_board, so a change to any key,
// value or indent shows up here. The board's name is the test's name, hence one case per board.
INSTANTIATE_TEST_SUITE_P(
    Profiles, Description,
    ::testing::Values(
        DescriptionCase{"pewit16",
                        "Target: pewit16\nManufacturer: Kestrel Instruments\nBaud-Rate: 19200\n"
                        "Load-Rate: 19200\nROM:\n  Manufacturer: Atmel\n  Type: AT29C010A\n"
                        "  Load-Address: 0x00004000\n  Size: 128K\n  Chip-Size: 128K\n  Block-Size: 16K\n"},
        DescriptionCase{"tarvo11",
                        "Target: tarvo11\nManufacturer: Halvard Systems\nBaud-Rate: 19200\n"
                        "Load-Rate: 19200,38400,57600,115200\nROM:\n  Manufacturer: AMD\n"
                        "  Type: Am29LV400BB\n  Load-Address: 0x10020000\n  Size: 1024K\n"
                        "  Chip-Size: 512K\n  Block-Size: 32K\n"},
        DescriptionCase{"tarvo44",
                        "Target: tarvo44\nManufacturer: Halvard Systems\nBaud-Rate: 19200\n"
                        "Load-Rate: 19200,38400\nROM:\n  Manufacturer: Macronix\n  Type: MX29LV400CB\n"
                        "  Load-Address: 0x20010000\n  Size: 512K\n  Chip-Size: 512K\n  Block-Size: 32K\n"},
        DescriptionCase{"orvix9",
                        "Target: orvix9\nManufacturer: Orvix Embedded\nBaud-Rate: 19200\n"
                        "Load-Rate: 19200,57600,230400\nROM:\n  Manufacturer: SST\n  Type: SST39VF020\n"
                        "  Load-Address: 0x08002000\n  Size: 256K\n  Chip-Size: 256K\n  Block-Size: 8K\n"}),
    [](const auto& info) { return std::string(info.param.board); });

TEST(Monitor, WakeTextGetsPromptsThenTheDescription) {
  Bench b;
  std::string got = b.say("\n\n\n\n\n\ni");
  // Six empty lines bring an echoed newline and a prompt each, 18 characters; "i", its newline and
  // the first letter of "Target" make 21.
  EXPECT_EQ(got.substr(0, 21), "\n> \n> \n> \n> \n> \n> i\nT");
}

// The monitors that give no sign of having heard or of having finished:
// without the echo, or without the prompt.
TEST(Monitor, NoEchoAndNoPromptLeaveOutJustThat) {
  Faults no_echo, no_prompt;
  no_echo.no_echo = true;
  no_prompt.no_prompt = true;
  const std::string description = describe_board(*find_profile("tarvo11"), {});
  EXPECT_EQ(Bench("tarvo11", no_echo).say("\n\ni"), "> > " + description + "> ");
  EXPECT_EQ(Bench("tarvo11", no_prompt).say("\n\ni"), "\n\ni\n" + description);
}

TEST(Monitor, UnknownAndOverlongLinesAreAnsweredWithoutRunningAnything) {
  Bench b;
  const std::string flash_before = flash_bytes(b.state(), 0x10020000, 64);
  // The command is the whole first word, so "Erase" must not pass for "E".
  EXPECT_NE(b.say("Erase 0x10020000").find("unknown command"), std::string::npos);
  // This line has 311 characters. Had the board cut it at 256 and run the rest, it would have
  // answered a bare "E" with a usage message.
  EXPECT_NE(b.say("E" + std::string(300, ' ') + "0x10020000").find("line too long"), std::string::npos);
  EXPECT_EQ(flash_bytes(b.state(), 0x10020000, 64), flash_before);
}

// ---- Speed ----

TEST(Monitor, TakesANewSpeedOnceItsAnswerHasLeftTheWire) {
  Bench b;
  const std::string answer = b.say("dev tty0 115200 8N1");
  EXPECT_EQ(answer, "dev tty0 115200 8N1\ntty0: 115200 baud, 8N1\n> ");
  // One entry for the speed at the start and one for the change.
  ASSERT_EQ(b.state().speeds.size(), 2u);
  const uint64_t switched = b.state().speeds[1].from_us;
  EXPECT_EQ(b.state().speeds[1].baud, 115200);
  EXPECT_EQ(b.state().speed, 115200);
  // sent_at_us holds when a byte started, so one byte time later it has left. The tolerance takes
  // up the fraction that k19200 drops.
  EXPECT_NEAR(switched, b.state().sent_at_us.back() + k19200, 1) << "right behind the last byte of the answer";

  // At 115200 it hears and answers; the old speed only gives garbage.
  uint64_t t = switched + kSecond;
  b.type("i\n", t, 115200);
  EXPECT_EQ(b.heard(t + kSecond, 115200).substr(0, 17), "i\nTarget: tarvo11");
  b.type("i\n", t + 2 * kSecond, 19200);
  // The last four bytes heard are the two typed at 115200, which came through, and the two typed
  // at 19200, which did not.
  EXPECT_EQ(b.state().received.substr(b.state().received.size() - 4, 2), "i\n");
  EXPECT_NE(b.state().received.substr(b.state().received.size() - 2), "i\n");
}

// faults is a single knob, or empty for none. taken says whether the answer accepts the rate,
// which is not the same as the speed changing.
struct RateCase {
  const char* board;
  int32_t rate;
  const char* faults;
  bool taken;
};

class RateSwitch : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateSwitch, TakesListedRatesOnly) {
  const RateCase& c = GetParam();
  Faults f;
  std::string err;
  if (*c.faults) {
    ASSERT_TRUE(set_fault(c.faults, &f, &err)) << err;
  }
  Bench b(c.board, f);
  const std::string answer = b.say("dev tty0 " + std::to_string(c.rate) + " 8N1");
  EXPECT_EQ(answer.find("not supported") == std::string::npos, c.taken) << answer;
  // Two accepted cases leave the speed alone: asking for 19200 while already at 19200, and
  // stay-slow, which says yes and does nothing. Neither may add to the history.
  const bool changes = c.taken && c.rate != 19200 && std::string(c.faults) != "stay-slow";
  EXPECT_EQ(b.state().speed, changes ? c.rate : 19200);
  EXPECT_EQ(b.state().speeds.size(), changes ? 2u : 1u);
}

// The same rate is taken by one board and refused by another, according to the rates each lists.
// The refuse-rate pair shows that the knob hits the rate it names and leaves 57600 working.
INSTANTIATE_TEST_SUITE_P(
    Rates, RateSwitch,
    ::testing::Values(RateCase{"tarvo11", 115200, "", true}, RateCase{"tarvo11", 38400, "", true},
                      RateCase{"tarvo11", 19200, "", true}, RateCase{"tarvo11", 9600, "", false},
                      RateCase{"tarvo44", 115200, "", false}, RateCase{"pewit16", 38400, "", false},
                      RateCase{"orvix9", 230400, "", true},
                      RateCase{"tarvo11", 115200, "refuse-rate=115200", false},
                      RateCase{"tarvo11", 57600, "refuse-rate=115200", true},
                      RateCase{"tarvo11", 115200, "stay-slow", true}),
    [](const ::testing::TestParamInfo<RateCase>& i) {
      // The joined text holds blanks, and with a knob also "-" and "=", none of which may stand in
      // a test name.
      return test::case_name(std::string(i.param.board) + " " + std::to_string(i.param.rate) + " " + i.param.faults);
    });

TEST(Monitor, OnlyEightNOneOnTtyZero) {
  Bench b;
  // A wrong format on the right line is "not supported"; a wrong line is a usage error. Neither
  // may touch the speed.
  EXPECT_NE(b.say("dev tty0 38400 7E1").find("not supported"), std::string::npos);
  EXPECT_NE(b.say("dev tty1 38400 8N1").find("usage"), std::string::npos);
  EXPECT_EQ(b.state().speeds.size(), 1u);
}

// ---- Erase ----

TEST(Monitor, FlashHoldsAnOldImageUntilErased) {
  Bench b;
  const std::string old = flash_bytes(b.state(), 0x10020000, 32 * 1024);
  EXPECT_EQ(old.find(std::string(16, '\xff')), std::string::npos) << "must not pass for erased";
  // A second, fresh board has to hold the same bytes, or comparisons with the old image would not
  // repeat.
  EXPECT_EQ(old.substr(0, 64), flash_bytes(Bench().state(), 0x10020000, 64)) << "the same every time";
}

TEST(Monitor, EraseClearsTheWholeBlockThatHoldsTheAddressAndTakesItsTime) {
  Bench b;
  const uint32_t block = 0x10088000;  // 0x1008FE00 lies in it
  // Sixteen bytes on either side of the block, to catch an erase that reaches too far.
  const std::string before_prev = flash_bytes(b.state(), block - 16, 16);
  const std::string before_next = flash_bytes(b.state(), block + 0x8000, 16);
  const uint64_t in = b.type("E 0x1008fe00\n", 0);
  // The answer only starts when the erase ends, so at that very moment nothing but the echo has
  // arrived.
  EXPECT_EQ(b.heard(in + b.profile.erase_us), "E 0x1008fe00\n") << "busy erasing";
  b.type("\n", in + 1000);  // waits for the erase too
  const std::string rest = b.heard(in + b.profile.erase_us + kSecond);
  // The newline typed 1 ms into the erase is handled after it: its echo and prompt come behind the
  // whole answer, not in the middle.
  EXPECT_EQ(rest, "erased 0x10088000-0x1008ffff\n> \n> ");
  EXPECT_EQ(flash_bytes(b.state(), block, 0x8000), std::string(0x8000, '\xff'));
  EXPECT_EQ(flash_bytes(b.state(), block - 16, 16), before_prev);
  EXPECT_EQ(flash_bytes(b.state(), block + 0x8000, 16), before_next);
}

TEST(Monitor, EraseMsHoldsTheMonitorThatLong) {
  Faults f;
  f.erase_ms = 7000;
  Bench b("tarvo11", f);
  const uint64_t in = b.type("E 0x10020000\n", 0);
  // One millisecond before the seven seconds are over.
  EXPECT_EQ(b.heard(in + 6'999'000), "E 0x10020000\n") << "still erasing";
  EXPECT_EQ(b.heard(in + 7 * kSecond + kSecond), "erased 0x10020000-0x10027fff\n> ");
}

TEST(Monitor, EraseOutsideTheFlashOrWithTheKnobSaysError) {
  Bench b;
  // One address above the flash, one just below its first byte, and one missing altogether.
  EXPECT_NE(b.say("E 0x30000000").find("error"), std::string::npos);
  EXPECT_NE(b.say("E 0x0fffffff").find("error"), std::string::npos);
  EXPECT_NE(b.say("E").find("error"), std::string::npos);
  EXPECT_EQ(b.say("E 0x100f8000").find("error"), std::string::npos) << "the last block";

  Faults f;
  f.erase_error = true;
  Bench broken("tarvo11", f);
  const std::string before = flash_bytes(broken.state(), 0x10020000, 64);
  EXPECT_NE(broken.say("E 0x10020000").find("error"), std::string::npos);
  // An erase that reports an error must not have changed anything.
  EXPECT_EQ(flash_bytes(broken.state(), 0x10020000, 64), before);
}

TEST(Monitor, AddressZeroIsAnAddressLikeAnyOther) {
  Bench b("pewit16");
  // Zero must not be taken for a missing or unreadable number; here it names the first 16K block.
  EXPECT_EQ(b.say("E 0"), "E 0\nerased 0x00000000-0x00003fff\n> ");
  EXPECT_EQ(flash_at(b.state(), 0), 0xFF);
}

// ---- Load ----

// A load the way the tool does it: the data go out back to back, and at
// each flow point the far end waits for the board's byte before going on.
struct LoadRun {
  std::string answer;    // to the L command
  std::string flow;      // what came back during the data
  std::string closing;   // what came after the data
  std::vector<uint64_t> flow_at_us;
  uint64_t last_flow_at_us = 0;
  uint64_t closing_at_us = 0;  // when its first byte was in
};

LoadRun load(Bench& b, uint32_t address, const std::string& data, int32_t baud = 19200) {
  LoadRun r;
  // The answer ends with "ready" and no prompt, and b.now is then the time its last byte came in;
  // the data start from there.
  r.answer = b.say("L 0x" + [&] {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", address);
    return std::string(buf);
  }() + " " + std::to_string(data.size()));
  std::vector<line::SpeedChange> ear{{0, baud}};
  uint64_t t = b.now;
  uint8_t c = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    t = b.type(data.substr(i, 1), t, baud);
    // The far end works out the flow points for itself, by the same rule as the board: from the
    // address, not from the count of bytes sent.
    if ((address + i) % 64 == 0) {
      // Whatever is back within one line time after it.
      const uint64_t until = t + 2 * test::whole_byte_us(baud);
      while (b.monitor.take_output(until, &ear, &c, 1) == 1) {
        r.flow.push_back(static_cast<char>(c));
        // This is the end of the waiting time; the line below works out when the flow byte itself
        // arrived.
        r.flow_at_us.push_back(until);
        r.last_flow_at_us = t + test::whole_byte_us(baud);
      }
      // The next byte goes out only after the wait, whether or not a flow byte came, so a board
      // without flow does not hang the test.
      t = std::max(t, until);
    }
  }
  // Has to be asked before heard takes the bytes away. If the board has nothing more to say, this
  // is UINT64_MAX.
  const uint64_t first = b.monitor.next_output_us();
  r.closing_at_us = first;
  // Ten seconds cover both the gap before a CRC and the longer delay of an empty load.
  r.closing = b.heard(t + 10 * kSecond, baud);
  b.now = t + 10 * kSecond;
  return r;
}

TEST(Monitor, LoadTakesTheBytesWithFlowEverySixtyFourAndReportsZlibsCrc) {
  Bench b;
  // Programming can only clear bits, so without the erase the flash would hold the data mixed with
  // the old image, and neither the contents nor the CRC would match.
  b.say("E 0x10020000");
  const std::string data = pattern(1000);
  LoadRun r = load(b, 0x10020000, data);
  EXPECT_EQ(r.answer, "L 0x10020000 1000\nready\n");
  EXPECT_EQ(r.flow, std::string(16, '.')) << "addresses 0, 64, ..., 960 of the block";
  EXPECT_EQ(r.closing, crc_line(zlib_crc(data)) + "> ");
  EXPECT_EQ(flash_bytes(b.state(), 0x10020000, 1000), data);
  EXPECT_EQ(b.state().received.substr(b.state().received.size() - 1000), data) << "data are not echoed";
  EXPECT_EQ(b.say("i").substr(0, 3), "i\nT") << "back in command mode";
}

TEST(Monitor, FlowPointsFollowTheAddressNotTheCount) {
  Bench b;
  b.say("E 0x10020000");
  // 0x1002003f, 0x10020040 ... 0x1002007f, 0x10020080: two flow points.
  LoadRun r = load(b, 0x1002003f, pattern(66));
  EXPECT_EQ(r.flow, "..");
  Bench one;
  one.say("E 0x10020000");
  // From 0x10020040 to 0x1002007f there is a single multiple of 64, the first address.
  EXPECT_EQ(load(one, 0x10020040, pattern(64)).flow, ".") << "right after its first byte";
}

TEST(Monitor, CrcTextLeavesTimeAfterTheLastFlowByte) {
  Bench b;
  b.say("E 0x10020000");
  LoadRun r = load(b, 0x10020000, pattern(65));  // the last byte is a flow point
  ASSERT_EQ(r.flow, "..");
  // Counted from the arrival of the flow byte for byte 64, the last of the 65; the CRC may come
  // later than the gap but not sooner.
  EXPECT_GE(r.closing_at_us, r.last_flow_at_us + kCrcGapUs);
  EXPECT_EQ(r.closing.substr(0, 5), "CRC: ");
}

TEST(Monitor, LoadingOverUnerasedFlashOnlyClearsBitsAndTheCrcTellsIt) {
  Bench b;
  const std::string old = flash_bytes(b.state(), 0x10030000, 512);
  // The block is left unerased on purpose, so that old bits get in the way.
  const std::string data = pattern(512, 7);
  LoadRun r = load(b, 0x10030000, data);
  std::string anded;
  for (size_t i = 0; i < data.size(); ++i) anded.push_back(static_cast<char>(old[i] & data[i]));
  // If the old image happened to leave the data whole, the checks below would prove nothing.
  ASSERT_NE(anded, data);
  EXPECT_EQ(flash_bytes(b.state(), 0x10030000, 512), anded);
  EXPECT_EQ(r.closing, crc_line(zlib_crc(anded)) + "> ") << "the CRC of what the flash holds";
}

TEST(Monitor, EmptyLoadReportsCrcZeroAfterTheAnswerHasGoneQuiet) {
  Bench b;
  LoadRun r = load(b, 0x10020000, "");
  // say gives up after one quiet second, and the CRC follows "ready" by one and a half, so it is
  // not part of this answer.
  EXPECT_EQ(r.answer, "L 0x10020000 0\nready\n");
  EXPECT_EQ(r.closing, "CRC: 0x00000000\n> ");
  // The byte sent just before "CRC" is the newline of "ready"; one byte time after its start it
  // has left. closing_at_us is an arrival, so a byte time comes off below to compare start with
  // end.
  const uint64_t ready_out = b.state().sent_at_us[b.state().sent.find("CRC") - 1] + k19200;
  EXPECT_NEAR(r.closing_at_us - k19200, ready_out + kEmptyLoadCrcDelayUs, 2);
}

TEST(Monitor, RefusedLoadsSayErrorAndTakeNoData) {
  Faults f;
  f.load_error = true;
  Bench locked("tarvo11", f);
  EXPECT_NE(locked.say("L 0x10020000 16").find("Error:"), std::string::npos);
  Bench b;
  // One byte too many: the 16 bytes from 0x100ffff0 are the last in the flash.
  EXPECT_NE(b.say("L 0x100ffff0 17").find("Error:"), std::string::npos) << "runs past the end";
  // These 16 bytes end right before the flash begins.
  EXPECT_NE(b.say("L 0x0ffffff0 16").find("Error:"), std::string::npos);
  EXPECT_NE(b.say("L 0x10020000").find("Error:"), std::string::npos);
  EXPECT_EQ(b.say("L 0x100ffff0 16"), "L 0x100ffff0 16\nready\n") << "fits exactly";
}

// ---- Fault knobs ----

Faults knob(const std::string& k) {
  Faults f;
  std::string err;
  // An ASSERT cannot be used in a function that returns a value, so a misspelt knob is reported
  // here and the test goes on without the fault.
  EXPECT_TRUE(set_fault(k, &f, &err)) << err;
  return f;
}

TEST(Knobs, SilentSendsNothingAtAll) {
  Bench b("tarvo11", knob("silent"));
  EXPECT_EQ(b.say("\n\n\n\n\n\ni"), "");
  EXPECT_EQ(b.say("L 0x10020000 1"), "");
  EXPECT_EQ(b.state().sent, "");
  // Nine characters: six newlines, "i" with its own newline, and the "L" of the second command.
  EXPECT_EQ(b.state().received.substr(0, 9), "\n\n\n\n\n\ni\nL") << "it hears all the same";
}

TEST(Knobs, WakeOnDtrAnswersOnlyOnceDtrHasRisen) {
  Bench b("tarvo11", knob("wake-on-dtr"));
  EXPECT_EQ(b.say("i"), "");
  // The board starts with DTR on, so it has to drop before it can rise.
  b.monitor.set_dtr(b.now, false);
  EXPECT_EQ(b.say("i"), "") << "a drop alone does not wake it";
  b.monitor.set_dtr(b.now, true);
  EXPECT_EQ(b.say("i").substr(0, 17), "i\nTarget: tarvo11");
  ASSERT_EQ(b.state().dtr_changes.size(), 2u);
  EXPECT_FALSE(b.state().dtr_changes[0].on);
  EXPECT_TRUE(b.state().dtr_changes[1].on);
}

TEST(Knobs, WakeAfterCountsIdentifyAttemptsFromZero) {
  Bench b("tarvo11", knob("wake-after=3"));
  EXPECT_EQ(b.say("dev tty0 115200 8N1"), "") << "asleep, and other commands do not count";
  // The empty lines do not count, only the "i" behind them, so each round is one attempt. Three
  // bring the count to 3 and the next is answered.
  for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(b.say("\n\n\n\n\n\ni"), "") << attempt;
  EXPECT_NE(b.say("\n\n\n\n\n\ni").find("Target: tarvo11"), std::string::npos);
}

TEST(Knobs, CrlfEndsEveryAnswerLineInCrLfButEchoesAsReceived) {
  Bench b("tarvo11", knob("crlf"));
  const std::string got = b.say("i");
  EXPECT_EQ(got.substr(0, 2), "i\n");
  // Leaves out the echoed "i" and newline, which the knob does not change.
  const std::string answer = got.substr(2);
  EXPECT_NE(answer.find("Target: tarvo11\r\n"), std::string::npos);
  size_t lf = 0, crlf = 0;
  for (size_t i = 0; i < answer.size(); ++i)
    if (answer[i] == '\n') ++lf, crlf += (i > 0 && answer[i - 1] == '\r');
  // The description has eleven lines, ROM's heading included, and the prompt adds no newline.
  EXPECT_EQ(lf, 11u);
  EXPECT_EQ(crlf, lf);
}

TEST(Knobs, NoFlowNoCrcFlipBitDropByteShapeTheLoad) {
  const std::string data = pattern(200);
  std::string flipped = data;
  flipped[5] = static_cast<char>(flipped[5] ^ 0x01);

  Bench no_flow("tarvo11", knob("no-flow"));
  no_flow.say("E 0x10020000");
  LoadRun r = load(no_flow, 0x10020000, data);
  EXPECT_EQ(r.flow, "");
  EXPECT_EQ(r.closing, crc_line(zlib_crc(data)) + "> ");

  Bench no_crc("tarvo11", knob("no-crc"));
  no_crc.say("E 0x10020000");
  r = load(no_crc, 0x10020000, data);
  // 200 bytes from an address that is a multiple of 64 hold four flow points: 0, 64, 128 and 192.
  EXPECT_EQ(r.flow, "....");
  EXPECT_EQ(r.closing, "done\n> ");

  Bench flip("tarvo11", knob("flip-bit=5"));
  flip.say("E 0x10020000");
  r = load(flip, 0x10020000, data);
  EXPECT_EQ(flash_bytes(flip.state(), 0x10020000, 200), flipped);
  // The CRC matches the flipped byte, not the one sent: comparing it with the CRC of the data is
  // how a sender finds out.
  EXPECT_EQ(r.closing, crc_line(zlib_crc(flipped)) + "> ");

  Bench drop("tarvo11", knob("drop-byte=5"));
  drop.say("E 0x10020000");
  r = load(drop, 0x10020000, data);
  EXPECT_EQ(r.closing.find("CRC:"), std::string::npos) << "it waits for the byte it missed";
  // The bytes behind the lost one move down by one, so 199 are stored and the load is still open.
  EXPECT_EQ(flash_bytes(drop.state(), 0x10020000, 199), data.substr(0, 5) + data.substr(6));
  // The next byte completes its block.
  drop.type("\n", drop.now);
  EXPECT_EQ(drop.heard(drop.now + kSecond).substr(0, 5), "CRC: ");
}

TEST(Knobs, FlipAndDropCountEachLoadFromZero) {
  Bench b("tarvo11", knob("flip-bit=0"));
  b.say("E 0x10020000");
  load(b, 0x10020000, "AB");
  load(b, 0x10020002, "CD");
  // The first byte of both loads has its lowest bit flipped: 'A' (0x41) becomes '@' (0x40) and 'C'
  // (0x43) becomes 'B' (0x42).
  EXPECT_EQ(flash_bytes(b.state(), 0x10020000, 4), "@BBD");
}

// A noisy line now and then: only the first loads that carry data go
// wrong; a load without data is none of them, and the later ones arrive
// whole, with a CRC of what the flash holds.
TEST(Knobs, FlakyFlipsTheFirstByteOfOnlyTheFirstLoads) {
  Bench b("tarvo11", knob("flaky=2"));
  b.say("E 0x10020000");
  // The empty load comes first to show that it uses up neither of the two flips.
  EXPECT_EQ(load(b, 0x10020000, "").closing, crc_line(zlib_crc("")) + "> ");
  load(b, 0x10020000, "AB");
  load(b, 0x10020002, "CD");
  LoadRun third = load(b, 0x10020004, "EF");
  EXPECT_EQ(flash_bytes(b.state(), 0x10020000, 6), "@BBDEF");
  EXPECT_EQ(third.closing, crc_line(zlib_crc("EF")) + "> ");
}

TEST(Knobs, DieAfterFallsSilentForGoodAfterThatManyDataBytes) {
  Bench b("tarvo11", knob("die-after=100"));
  b.say("E 0x10020000");
  // Long enough to pass address 128, where a living board would send a third flow byte.
  const std::string data = pattern(130);
  LoadRun r = load(b, 0x10020000, data);
  EXPECT_EQ(r.flow, "..") << "bytes 0 and 64, not 128";
  EXPECT_EQ(r.closing, "");
  EXPECT_EQ(flash_bytes(b.state(), 0x10020000, 100), data.substr(0, 100));
  // The 101st byte kills the board before it is programmed, so its cell stays erased.
  EXPECT_EQ(flash_at(b.state(), 0x10020000 + 100), 0xFF);
  EXPECT_EQ(b.say("i"), "");
}

TEST(Knobs, FloodSendsThatManyBytesOfChatterAfterEachAnswer) {
  Bench b("tarvo11", knob("flood=5000"));
  const std::string got = b.say("i");
  const std::string plain = "i\n" + describe_board(b.profile, {}) + "> ";
  ASSERT_EQ(got.size(), plain.size() + 5000);
  EXPECT_EQ(got.substr(0, plain.size()), plain);
  const std::string chatter = got.substr(plain.size());
  // A reader looks for these in an answer; chatter that held one could be mistaken for a reply.
  for (const char* key : {"Target:", "error", "Error:", "CRC:", "not supported", ","})
    EXPECT_EQ(chatter.find(key), std::string::npos) << key;
}

TEST(Knobs, NulInReplyPutsNulBytesIntoTheDescription) {
  Bench b("tarvo11", knob("nul-in-reply"));
  const std::string got = b.say("i");
  const size_t nul = got.find('\0');
  ASSERT_NE(nul, std::string::npos);
  EXPECT_LT(nul, got.find("Target: tarvo11\n"));
  // The length has to be given, because a plain literal would end at the NUL in front.
  EXPECT_NE(got.find(std::string("\0ROM:", 5)), std::string::npos);
}

TEST(Knobs, LongValuesGiveTwoHundredCharacterTexts) {
  Bench b("tarvo11", knob("long-values"));
  const std::string got = b.say("i");
  // "Manufacturer: " is found at its first place, the board's own, not the one under ROM.
  for (const char* key : {"Target: ", "Manufacturer: ", "Type: "}) {
    size_t at = got.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    at += std::string(key).size();
    EXPECT_EQ(got.find('\n', at) - at, kLongValue) << key;
  }
  // Position 2 is right behind the echoed "i" and its newline.
  EXPECT_EQ(got.find("Target: tarvo11 "), 2u) << "the name leads";
  EXPECT_NE(got.find("Baud-Rate: 19200\n"), std::string::npos) << "numbers stay numbers";
}

TEST(Knobs, ControlBytesFollowEveryTextOfTheBoard) {
  Bench b("tarvo11", knob("control-bytes"));
  const std::string got = b.say("i");
  const std::string seq = kControlBytes;
  for (const char* value : {"Target: tarvo11", "Manufacturer: Halvard Systems", "Manufacturer: AMD", "Type: Am29LV400BB"})
    EXPECT_NE(got.find(value + seq + "\n"), std::string::npos) << value;
  EXPECT_NE(got.find("Baud-Rate: 19200\n"), std::string::npos) << "numbers stay numbers";
  Faults both = knob("control-bytes");
  // The write-protect refusal is checked before the address range, so the address typed below
  // plays no part in it.
  both.load_error = true;
  Bench refusing("tarvo11", both);
  EXPECT_NE(refusing.say("L 0x10000000 1").find("Error: the flash is write-protected" + seq + "\n"), std::string::npos);
}

// What it says of its flash changes; what it does with it does not.
TEST(Knobs, BlockSizeAndLoadAddressChangeOnlyWhatItSays) {
  Faults f = knob("block-size=3");
  // knob starts from a fresh Faults each time, so the second field is copied over to have both in
  // one board.
  f.load_address = knob("load-address=0xFFFF8000").load_address;
  Bench b("tarvo11", f);
  const std::string got = b.say("i");
  EXPECT_NE(got.find("  Load-Address: 0xffff8000\n  Size: 1024K\n  Chip-Size: 512K\n  Block-Size: 3K\n"),
            std::string::npos)
      << got;
  // 0x10020c00 is 3K into the block. If the board erased by the size it claims, the range would
  // start right there.
  EXPECT_NE(b.say("E 0x10020c00").find("erased 0x10020000-0x10027fff"), std::string::npos) << "its own 32 K block";
}

TEST(Monitor, BytesAtAnotherSpeedAreHeardGarbledAndRunNothing) {
  Bench b;
  // Once too fast and once too slow for a board at 19200, a tenth of a second apart so that the
  // two do not overlap.
  b.type("i\n", 0, 115200);
  b.type("i\n", 100'000, 9600);
  const std::string& heard = b.state().received;
  // A garbled byte still counts as one byte heard, so the positions below match what was typed.
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_NE(heard[0], 'i');
  EXPECT_NE(heard[1], '\n');
  EXPECT_NE(heard[2], 'i');
  EXPECT_EQ(b.heard(kSecond).find("Target:"), std::string::npos);
}

}  // namespace
}  // namespace board
