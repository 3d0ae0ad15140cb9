#include "protocol/parse_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/print_info.h"
#include "record/target_info.h"
#include "serial/baud_rate.h"
#include "serial/com_port.h"
#include "tests/harness/sim.h"
#include "tests/support/capture.h"
#include "tests/support/machine_fixture.h"

namespace {

using test::MachineTest;

class ParseInfo : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_EQ(com_open(&device, "com1"), 0);
    ASSERT_EQ(com_set_baud(&device, 19200), 19200);
    rec[1]->speeds.clear();
  }
  int16_t parse(const std::string& reply) { return parse_target_info(&device, reply.c_str()); }
  // Taken from the simulated UART itself, not from the return value of com_set_baud: a divisor of
  // 6 means 115200 / 6 = 19200 baud.
  static int32_t host_speed() { return 115200 / pc::sim::uart(1).divisor; }
  std::string description() {
    test::StdoutCapture out;
    print_target_info(&device);
    return out.finish();
  }
  // The record and the description as kFull leaves them.
  void expect_full_record();
};

// A whole reply, from the echoed command to the prompt. "Size:" has to stand before "Chip-Size:"
// here, since the search for "Size:" would otherwise stop inside the longer key and read 256.
const char kFull[] =
    "i\n"
    "Target: orvix9\n"
    "Manufacturer: Orvix Systems\n"
    "Baud-Rate: 9600\n"
    "Load-Rate: 38400,57600\n"
    "ROM:\n"
    "  Manufacturer: Kestrel\n"
    "  Type: KF29-010\n"
    "  Load-Address: 0x1008FE00\n"
    "  Size: 512\n"
    "  Chip-Size: 256\n"
    "  Block-Size: 64\n"
    "> ";

void ParseInfo::expect_full_record() {
  EXPECT_STREQ(target_info.target_name, "orvix9");
  EXPECT_STREQ(target_info.manufacturer, "Orvix Systems");
  EXPECT_EQ(target_info.command_baud, 9600);
  EXPECT_EQ(target_info.load_baud, 57600);
  EXPECT_STREQ(target_info.flash_manufacturer, "Kestrel");
  EXPECT_STREQ(target_info.chip_name, "KF29-010");
  EXPECT_EQ(target_info.load_address, 0x1008FE00);
  // Kilobyte values are multiplied on reading, so the reply's 512 is stored as 524288 bytes and
  // divided again for printing.
  EXPECT_EQ(target_info.memory_size, 512 * 1024);
  EXPECT_EQ(target_info.chip_size, 256 * 1024);
  EXPECT_EQ(target_info.block_size, 64 * 1024);
  EXPECT_EQ(description(),
            "Target name:        orvix9\n"
            "Manufacturer:       Orvix Systems\n"
            "Load address:       0x1008fe00\n"
            "Command baud rate:  9600\n"
            "Load baud rate:     57600\n"
            "Flash manufacturer: Kestrel\n"
            "Chip name:          KF29-010\n"
            "Chip size:          256 K\n"
            "Memory size:        512 K\n"
            "Block size:         64 K\n"
            "\n");
}

TEST_F(ParseInfo, EveryKeyFillsItsField) {
  // The 1 says only that "Target:" was found, so the fields need their own check.
  EXPECT_EQ(parse(kFull), 1);
  expect_full_record();
}

// Each key counts only whole: before every key stands a near miss that
// holds all of it but its first letter (and before the section, a near
// miss of "ROM:" at either end), with a wrong value.
TEST_F(ParseInfo, KeysAreFoundWhole) {
  // The capital letter decides: "Subtarget:" holds "target:" but not "Target:". "COM: ROM" does
  // not open the section, so the flash rows start their search behind the real "ROM:" and miss the
  // wrong lines above it. The wrong "Manufacturer:" there could also serve the board's own row,
  // but the Orvix line comes earlier.
  EXPECT_EQ(parse("Subtarget: wrong\n"
                  "Target: orvix9\n"
                  "Remanufacturer: Wrong\n"
                  "Manufacturer: Orvix Systems\n"
                  "Subaud-Rate: 1200\n"
                  "Baud-Rate: 9600\n"
                  "Payload-Rate: 115200\n"
                  "Load-Rate: 38400,57600\n"
                  "COM: ROM\n"
                  " Manufacturer: Wrong\n"
                  " Type: Wrong\n"
                  " Load-Address: 0x1\n"
                  " Size: 1\n"
                  " Chip-Size: 1\n"
                  " Block-Size: 1\n"
                  "ROM:\n"
                  " Remanufacturer: Wrong\n"
                  " Manufacturer: Kestrel\n"
                  " Subtype: Wrong\n"
                  " Type: KF29-010\n"
                  " Payload-Address: 0x1\n"
                  " Load-Address: 0x1008FE00\n"
                  " Pagesize: 1\n"
                  " Size: 512\n"
                  " Minichip-Size: 1\n"
                  " Chip-Size: 256\n"
                  " Unblock-Size: 1\n"
                  " Block-Size: 64\n"),
            1);
  expect_full_record();
}

TEST_F(ParseInfo, NothingButTargetShowsTheDefaults) {
  // Only blanks follow the key, so scan_text leaves the default name in place, yet the row still
  // sets the result to 1.
  EXPECT_EQ(parse("Target:   \n \n"), 1) << "found, though no name follows";
  EXPECT_EQ(description(),
            "Target name:        UNKNOWN TARGET - Cannot determine name\n"
            "Manufacturer:       Orvanta\n"
            "Load address:       0\n"
            "Command baud rate:  19200\n"
            "Load baud rate:     19200\n"
            "Flash manufacturer: Unknown chip manufacturer\n"
            "Chip name:          Unknown chip type\n"
            "Chip size:          128 K\n"
            "Memory size:        256 K\n"
            "Block size:         32 K\n"
            "\n");
}

TEST_F(ParseInfo, ReplyWithoutTargetStillUpdatesTheRecord) {
  // A result of 0 does not mean an untouched record: each row stores its value as soon as its key
  // is found.
  EXPECT_EQ(parse("Manufacturer: Acme\nBaud-Rate: 38400\n"), 0);
  EXPECT_STREQ(target_info.manufacturer, "Acme");
  EXPECT_EQ(target_info.command_baud, 38400);
  EXPECT_STREQ(target_info.target_name, "UNKNOWN TARGET - Cannot determine name");
}

TEST_F(ParseInfo, TextIsTheNextLineThatIsNotBlank) {
  // The skip over blanks crosses line feeds, so a key with an empty line behind it takes the next
  // text it meets. No blank is needed after the colon either.
  EXPECT_EQ(parse("Target:\n\n \t orvix 9  \nManufacturer:Acme\n"), 1);
  EXPECT_STREQ(target_info.target_name, "orvix 9  ") << "trailing blanks stay";
  EXPECT_STREQ(target_info.manufacturer, "Acme");
}

TEST_F(ParseInfo, CarriageReturnsStayAndNoKnownBoardMatches) {
  // Text ends at the line feed alone, so the carriage return becomes part of the name and strcmp
  // misses tarvo11. A match would have raised load_baud to 115200.
  EXPECT_EQ(parse("Target: tarvo11\r\nManufacturer: Orvanta\r\nROM:\r\n Type: KF29\r\n"), 1);
  EXPECT_STREQ(target_info.target_name, "tarvo11\r");
  EXPECT_STREQ(target_info.manufacturer, "Orvanta\r");
  EXPECT_STREQ(target_info.chip_name, "KF29\r");
  EXPECT_EQ(target_info.load_baud, 19200) << "\"tarvo11\\r\" is no known board";
}

TEST_F(ParseInfo, SectionKeysAreSoughtBehindTheSectionOnly) {
  // Row 2 searches the whole reply: the maker of the flash is the first
  // "Manufacturer:" when the board names none.
  EXPECT_EQ(parse("Type: early\nTarget: x\nROM:\nManufacturer: Kestrel\nType: late\n"), 1);
  // Both rows read the same line, for a search does not use up what it finds: one starts at the
  // top of the reply, the other behind "ROM:".
  EXPECT_STREQ(target_info.manufacturer, "Kestrel");
  EXPECT_STREQ(target_info.flash_manufacturer, "Kestrel");
  EXPECT_STREQ(target_info.chip_name, "late");
}

TEST_F(ParseInfo, WithoutRomTheFlashFieldsKeepTheirValues) {
  // The keys are there, but their rows name a section that is not, so each row is passed over
  // before its key is sought.
  EXPECT_EQ(parse("Target: x\nType: KF\nSize: 8\nLoad-Address: 0x100\n"), 1);
  EXPECT_STREQ(target_info.chip_name, "Unknown chip type");
  EXPECT_EQ(target_info.memory_size, 256 * 1024);
  EXPECT_EQ(target_info.load_address, 0);
}

TEST_F(ParseInfo, SizeIsTakenFromWhicheverSizeKeyComesFirst) {
  parse("Target: x\nROM:\nChip-Size: 128\nSize: 512\nBlock-Size: 16\n");
  EXPECT_EQ(target_info.memory_size, 128 * 1024) << "\"Size:\" inside \"Chip-Size:\"";
  EXPECT_EQ(target_info.chip_size, 128 * 1024);
  EXPECT_EQ(target_info.block_size, 16 * 1024);
}

// A leading 0x means hexadecimal and a leading 0 octal, so "010" is 8. Only 32 bits are kept:
// 0xFFFFFFFF is stored as -1 and printed unsigned, as 0xffffffff.
TEST_F(ParseInfo, NumbersInEveryBaseAndAllThirtyTwoBits) {
  struct {
    const char* text;
    int32_t load_address;
    const char* shown;
  } cases[] = {
      {"0x1008FE00", 0x1008FE00, "0x1008fe00"},
      {"010", 8, "0x8"},
      {"4096", 4096, "0x1000"},
      {"0xFFFFFFFF", -1, "0xffffffff"},
      {"0xFFFF0000", static_cast<int32_t>(0xFFFF0000u), "0xffff0000"},
      {"-2", -2, "0xfffffffe"},
      {"0", 0, "0"},
  };
  for (const auto& c : cases) {
    target_info = saved_info_;
    parse(std::string("Target: x\nROM:\nLoad-Address: ") + c.text + "\n");
    EXPECT_EQ(target_info.load_address, c.load_address) << c.text;
    std::string shown = description();
    // The line feed closes the match: without it, an expected "0" would also be found at the start
    // of "0x8".
    EXPECT_NE(shown.find(std::string("Load address:       ") + c.shown + "\n"), std::string::npos)
        << c.text << "\n" << shown;
  }
}

TEST_F(ParseInfo, SizesShownInWholeKilobytes) {
  // Set directly because parsed sizes are multiples of 1024 and could not show the rounding: 1536
  // / 1024 gives 1 and 1023 / 1024 gives 0.
  target_info.chip_size = 1536;
  target_info.memory_size = -1536;
  target_info.block_size = 1023;
  std::string shown = description();
  EXPECT_NE(shown.find("Chip size:          1 K\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Memory size:        -1 K\n"), std::string::npos) << "toward zero";
  EXPECT_NE(shown.find("Block size:         0 K\n"), std::string::npos);
}

TEST_F(ParseInfo, ANumberKeyWithoutANumberIsReportedAndSkipped) {
  test::StderrCapture err;
  // A key without a number gives a message and leaves its field alone, while a key that is absent,
  // like "Chip-Size:" here, gives none.
  EXPECT_EQ(parse("Target: x\nBaud-Rate: fast\nROM:\nSize: 64\nBlock-Size: big\n"), 1);
  EXPECT_EQ(err.text(),
            "Error: Unexpected value returned: Baud-Rate:\n"
            "Error: Unexpected value returned: Block-Size:\n");
  EXPECT_EQ(target_info.command_baud, 19200);
  EXPECT_EQ(target_info.block_size, 32 * 1024);
  EXPECT_EQ(target_info.memory_size, 64 * 1024) << "parsing goes on";
}

TEST_F(ParseInfo, KnownBoardsRaiseTheirRates) {
  struct {
    const char* reply;
    int32_t command_before, load_before;
    int32_t command, load;
  } cases[] = {
      {"Target: tarvo11\n", 19200, 19200, 19200, 115200},
      {"Target: tarvo44\n", 19200, 19200, 19200, 38400},
      {"Target: pewit16\n", 0, 0, 19200, 19200},
      {"Target: pewit16\n", 57600, 38400, 57600, 38400},  // only raised, never lowered
      {"Target: tarvo11\nBaud-Rate: 9600\n", 19200, 19200, 9600, 115200},
      {"Target: Tarvo11\n", 19200, 19200, 19200, 19200},  // the case counts
      {"Target: tarvo11x\n", 19200, 19200, 19200, 19200},
  };
  // The rates are raised while the "Target:" row is handled, and later rows may overwrite them: in
  // the tarvo11 case with "Baud-Rate: 9600" the command rate ends at 9600, below the board's
  // 19200. A stored 0 counts as unset and takes the board's rate.
  for (const auto& c : cases) {
    target_info = saved_info_;
    target_info.command_baud = c.command_before;
    target_info.load_baud = c.load_before;
    parse(c.reply);
    EXPECT_EQ(target_info.command_baud, c.command) << c.reply;
    EXPECT_EQ(target_info.load_baud, c.load) << c.reply;
  }
}

// Each rate is set on the line before it is compared with the stored one, so 38400 is logged even
// after 57600 has won. Rates the host cannot produce, 76800 and 230400, leave no entry. The last
// 19200 in each list is the switch back once the scan is over.
TEST_F(ParseInfo, RateListKeepsTheLargestTheHostCanProduce) {
  struct {
    const char* reply;
    int32_t load_before;
    int32_t load;
    std::vector<int32_t> tried;  // speeds the host's line took, in order
  } cases[] = {
      {"Load-Rate: 9600, 57600,38400\n", 19200, 57600, {9600, 57600, 38400, 19200}},
      {"Load-Rate: 76800,230400,38400\n", 19200, 38400, {38400, 19200}},
      {"Load-Rate: 9600\n", 115200, 115200, {9600, 19200}},
      // The commas are sought to the end of the reply.
      {"Load-Rate: 9600\nNote: see, 57600 too\n", 19200, 57600, {9600, 57600, 19200}},
      {"Load-Rate: 9600,\n", 19200, 19200, {9600, 19200}},
  };
  for (const auto& c : cases) {
    target_info = saved_info_;
    target_info.load_baud = c.load_before;
    rec[1]->speeds.clear();
    parse(c.reply);
    EXPECT_EQ(target_info.load_baud, c.load) << c.reply;
    EXPECT_EQ(rec[1]->speeds, c.tried) << c.reply;
    EXPECT_EQ(host_speed(), 19200) << c.reply;
  }
}

TEST_F(ParseInfo, HostIsLeftAtNineteenTwoHundredEvenWithoutAValidRate) {
  // Starts away from 19200, so that a return to it can only come from the parse.
  ASSERT_EQ(com_set_baud(&device, 38400), 38400);
  rec[1]->speeds.clear();
  parse("Load-Rate: none\n");
  // The scan stops at "none" before trying a rate, but the switch back stands behind the loop and
  // runs regardless.
  EXPECT_EQ(rec[1]->speeds, std::vector<int32_t>{19200});
  EXPECT_EQ(host_speed(), 19200);
  EXPECT_EQ(target_info.load_baud, 19200);
}

// A value longer than a text field is cut to 79 characters; the fields
// around it keep theirs.
TEST_F(ParseInfo, LongTextValuesAreCutToFit) {
  const std::string long_value(200, 'w');
  const std::string cut(79, 'w');
  parse("Target: " + long_value + "\n");
  EXPECT_EQ(std::string(target_info.target_name), cut);
  EXPECT_STREQ(target_info.manufacturer, "Orvanta");

  target_info = saved_info_;
  parse("Manufacturer: " + long_value + "\nROM:\nType: " + long_value + "\n");
  EXPECT_EQ(std::string(target_info.manufacturer), cut);
  EXPECT_EQ(target_info.load_address, 0);
  EXPECT_EQ(std::string(target_info.chip_name), cut);
  EXPECT_EQ(target_info.chip_size, 128 * 1024);
  EXPECT_STREQ(target_info.flash_manufacturer, "Unknown chip manufacturer") << "none behind ROM:";

  target_info = saved_info_;
  // The board's row finds this line too, so manufacturer receives the same cut text.
  parse("ROM:\nManufacturer: " + long_value + "\n");
  EXPECT_EQ(std::string(target_info.flash_manufacturer), cut);
  EXPECT_STREQ(target_info.chip_name, "Unknown chip type");

  target_info = saved_info_;
  // The longest value that is stored whole: its 79 characters and the closing zero fill the field.
  const std::string exactly(79, 'x');
  parse("Target: " + exactly + "\n");
  EXPECT_EQ(std::string(target_info.target_name), exactly);
}

}  // namespace
