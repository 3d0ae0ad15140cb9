#include "protocol/download_argument.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "record/target_info.h"
#include "tests/harness/run_state_reset.h"
#include "tests/support/outcome.h"
#include "tests/support/responder_fixture.h"
#include "tests/support/run_main.h"  // read_file
#include "tests/support/temp_dir.h"

namespace {

using test::Outcome;
using test::ResponderTest;

// The count includes the descriptor that the directory iterator itself holds, so a single count
// means little; two counts taken the same way can be compared.
int open_descriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

class DownloadArgument : public ResponderTest {
 protected:
  void SetUp() override {
    ResponderTest::SetUp();
    write_file("rom.bin", std::string(100, 'r'));
    write_file("a,b", "exists");
    connect_monitor({});
  }
  void write_file(const std::string& name, const std::string& content) { temp_.put(name, content); }
  // One argument, as the only one of a run.
  Outcome run(const std::string& argument, int32_t address = 0, int16_t no_erase = 1, int16_t quiet = 1) {
    std::vector<char> text(argument.begin(), argument.end());
    text.push_back('\0');
    reset_run_state();
    Outcome o = test::outcome_of([&] { return download_argument(&device, text.data(), address, no_erase, quiet); });
    reset_run_state();  // its name goes with it
    return o;
  }
  std::vector<std::string> loads() const {
    std::vector<std::string> v;
    for (const auto& line : far->lines)
      if (line.rfind("L ", 0) == 0) v.push_back(line);
    return v;
  }

  test::TempDir temp_{"args"};
  const std::string dir_ = temp_.path();
};

// The prefix sets the base: 0x1008FE00 is hexadecimal, 4096 decimal and 010 octal, which is 8. An
// address in the argument wins over the default, as 0x8000 does over 0x10000.
TEST_F(DownloadArgument, TheAddressFollowsTheLastSeparator) {
  struct {
    const char* suffix;
    int32_t default_address;
    // printf's "#" flag puts no 0x before a zero, hence the plain "0" in the first case.
    const char* shown;  // as announced and as the load command has it
  } cases[] = {
      {"", 0, "0"},
      {"", 0x10000, "0x10000"},
      {"@0x1008FE00", 0, "0x1008fe00"},
      {",0x8000", 0x10000, "0x8000"},
      {",4096", 0, "0x1000"},
      {",010", 0, "0x8"},
      {"@ 0x20", 0, "0x20"},
      {"@0xFFFFFF00", 0, "0xffffff00"},
      {"@4294967196", 0, "0xffffff9c"},  // its last byte at the last address
  };
  for (const auto& c : cases) {
    // The far end keeps the lines of earlier rounds; without this, loads() would return them too.
    far->lines.clear();
    const std::string name = dir_ + "/rom.bin";
    Outcome o = run(name + c.suffix, c.default_address, 1, 0);
    EXPECT_EQ(o.status, 1) << c.suffix << "\n" << o.out;
    // Only the first line is compared, since a load that is not quiet can print more after the
    // announcement.
    EXPECT_EQ(o.out.substr(0, o.out.find('\n') + 1), "Now downloading: " + name + " @ " + c.shown + "\n")
        << c.suffix;
    EXPECT_EQ(loads(), std::vector<std::string>{std::string("L ") + c.shown + " 100"}) << c.suffix;
    EXPECT_EQ(o.err, "Downloading: 99    \r") << c.suffix;
  }
}

// The text behind the separator must be a number to its last character, without a sign and within
// 32 bits. "@1008FE00" fails because without 0x the F is no digit. "@-18446744073709551615" would
// wrap to 1 in 64-bit unsigned arithmetic, so a range check alone would not catch it.
TEST_F(DownloadArgument, AnAddressThatIsNoNumber) {
  for (const char* suffix : {"@", "@zz", "@-", ",", "@1008FE00", "@0x100xyz", "@0x", "@0x10 ", "@-256", "@+-1",
                             "@0x100000000", "@99999999999999999999999", "@-0", "@-18446744073709551615"}) {
    Outcome o = run(dir_ + "/rom.bin" + suffix);
    EXPECT_EQ(o.status, 0) << suffix;
    EXPECT_EQ(o.err, "Trouble recognizing the loadaddress after: " + dir_ +
                         "/rom.bin\nExample: myparam.rom@0x1008FE00\n")
        << suffix;
    EXPECT_EQ(o.out, "");
  }
  // Without an "@" the last comma splits, so "file.rom" is taken for the address. The message
  // shows only "/my" because the comma is already a NUL by then.
  Outcome comma = run(dir_ + "/my,file.rom");
  EXPECT_EQ(comma.err, "Trouble recognizing the loadaddress after: " + dir_ +
                           "/my\nExample: myparam.rom@0x1008FE00\n");
  EXPECT_EQ(far->sent, "") << "nothing goes to the target";
}

// A name that still holds "@" or "," after the split is refused before any open, whether or not
// such a file exists.
TEST_F(DownloadArgument, AFileThatCannotBeLoaded) {
  struct {
    std::string argument;
    std::string name;
  } cases[] = {
      {dir_ + "/missing.bin", dir_ + "/missing.bin"},
      {dir_ + "/a,b@0x100", dir_ + "/a,b"},  // it exists, but its name holds a comma
      {"/?", "/?"},
      {dir_ + "/x@y@0x100", dir_ + "/x@y"},  // the last "@" is the separator
  };
  for (const auto& c : cases) {
    Outcome o = run(c.argument);
    EXPECT_EQ(o.status, 0) << c.argument;
    EXPECT_EQ(o.err, "Cannot open file to download: " + c.name + "\n");
    EXPECT_EQ(o.out, "");
  }
  EXPECT_EQ(far->sent, "");
}

TEST_F(DownloadArgument, ALongNameIsShownWhole) {
  // The name exceeds INT16_MAX (32767), so it goes out as a first piece of 32767 bytes and a
  // second with the rest.
  const std::string name = dir_ + "/" + std::string(40000, 'n');  // longer than one 16-bit write
  Outcome o = run(name);
  EXPECT_EQ(o.err, "Cannot open file to download: " + name + "\n");
}

TEST_F(DownloadArgument, VerboseOutweighsQuiet) {
  const std::string name = dir_ + "/rom.bin";
  Outcome quiet = run(name, 0x4000, 0, 1);
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");

  // A verbosity other than 0 clears quiet inside download_argument, so the same call that printed
  // nothing above now prints all its messages. Erasing is on in both runs (no_erase is 0), which
  // accounts for the "Erasing block" line.
  target_info.verbosity = 1;
  Outcome both = run(name, 0x4000, 0, 1);
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.out, "Now downloading: " + name + " @ 0x4000\nErasing block @ 0x4000\n"
                          "Block transfer ready. CRC is " +
                          [] {
                            char t[16];
                            std::snprintf(t, sizeof t, "%#x", test::zlib_crc(std::string(100, 'r')));
                            return std::string(t);
                          }() + ".\n");
  EXPECT_EQ(both.err, "Downloading: 99    \r");
}

TEST_F(DownloadArgument, ALoadThatFailsIsZeroAndTheFileIsClosed) {
  const int before = open_descriptors();
  test::MonitorSetup setup;
  // Answers a block with a CRC that does not match its data, so the load fails after the file was
  // opened and read; the descriptor count then shows that it was closed on this path as well.
  setup.closing = [](const std::string&) { return std::string("CRC: 0x1\n"); };
  connect_monitor(setup);
  Outcome o = run(dir_ + "/rom.bin");
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("Error: CRC error."), std::string::npos) << o.out;
  EXPECT_EQ(open_descriptors(), before);

  connect_monitor({});
  EXPECT_EQ(run(dir_ + "/rom.bin").status, 1);
  EXPECT_EQ(open_descriptors(), before);
}

// A directory opens for reading on Linux but gives no bytes: that is no
// file to burn, and the load says so before anything is sent.
TEST_F(DownloadArgument, ADirectoryIsNoFile) {
  mkdir((dir_ + "/image").c_str(), 0755);
  Outcome o = run(dir_ + "/image");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Error: Cannot read the file: Is a directory\n");
  EXPECT_EQ(far->sent, "");
}

// The file is read whole before its first block: what it does during the
// load changes nothing of what is burned.
TEST_F(DownloadArgument, WhatIsBurnedIsWhatWasRead) {
  const std::string content(300, 'r');
  for (const char* change : {"shrinks", "grows", "goes"}) {
    // Written anew for each round, because the round before has cut, extended or removed it.
    write_file("rom.bin", content);
    const std::string path = dir_ + "/rom.bin";
    test::Script monitor = test::monitor_script({});
    connect([monitor, path, change](const std::string& line) {
      // The first "L" arrives when the file has been read but no block has been sent, so the
      // change falls between the two. It is repeated at the second "L", where unlink finds no
      // file; its result is ignored.
      if (line.rfind("L ", 0) == 0) {
        if (change == std::string("shrinks") && truncate(path.c_str(), 100) != 0) std::abort();
        if (change == std::string("grows")) std::ofstream(path, std::ios::app) << std::string(100, 'g');
        if (change == std::string("goes")) unlink(path.c_str());
      }
      return monitor(line);
    });
    // Cuts the 300 bytes into blocks of 256 and 44, the second at 0x10000 + 0x100, so that one
    // block is still to come after the file has changed.
    target_info.block_size = 0x100;
    Outcome o = run(path, 0x10000);
    EXPECT_EQ(o.status, 1) << change << ": " << o.out;
    EXPECT_EQ(loads(), (std::vector<std::string>{"L 0x10000 256", "L 0x10100 44"})) << change;
    std::string burned;
    for (const auto& b : far->blocks) burned += b;
    EXPECT_EQ(burned, content) << change;
  }
}

// A regular file that holds fewer bytes than its size says (sysfs gives
// every file 4096): no block is made up for the missing ones.
TEST_F(DownloadArgument, AFileShorterThanItsSizeIsNoFile) {
  const char* path = "/sys/devices/system/cpu/online";
  struct stat st {};
  const std::string text = test::read_file(path);
  // The test needs a regular file whose stated size exceeds what can be read from it; where this
  // path is not such a file, it is skipped rather than failed.
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || text.empty() || static_cast<size_t>(st.st_size) <= text.size())
    GTEST_SKIP() << path << " is no file shorter than its size here";
  Outcome o = run(path);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Error: Cannot read the file: it ended after " + std::to_string(text.size()) + " of its " +
                       std::to_string(st.st_size) + " bytes\n");
  EXPECT_EQ(far->sent, "");
}

// Its last byte may be at the last address, and not one byte further.
TEST_F(DownloadArgument, NoFileRunsPastTheLastAddress) {
  // 0xFFFFFF9C + 99 is 0xFFFFFFFF, the last address; starting one higher, the hundredth byte would
  // need 0x100000000.
  Outcome fits = run(dir_ + "/rom.bin@0xFFFFFF9C");
  EXPECT_EQ(fits.status, 1) << fits.out;
  Outcome past = run(dir_ + "/rom.bin@0xFFFFFF9D");
  EXPECT_EQ(past.status, 0);
  EXPECT_EQ(past.out, "Error: 100 bytes from 0xffffff9d on run past 0xffffffff\n");
  // The lines are not cleared between the two runs, so this one entry covers both.
  EXPECT_EQ(loads(), std::vector<std::string>{"L 0xffffff9c 100"}) << "the second one sent nothing";
}

}  // namespace
