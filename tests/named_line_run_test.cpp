// The line named directly: -d and DOWNLOAD take, besides com1 to com4,
// whatever VANTREL_COMn takes; the run wires it to a free port and shows
// the name as given. A name that is neither says what is taken.
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/board_run.h"
#include "tests/support/no_target_text.h"
#include "tests/support/run_main.h"
#include "tests/support/temp_dir.h"

namespace {

using test::RunResult;
using test::RunSetup;

constexpr uint32_t kLoadAt = 0x10020000;  // tarvo11's load address
constexpr uint32_t kFlashBase = 0x10000000;

// A run in `dir` with no port wired, as on a PC whose ports have nothing
// behind them.
RunResult run_in(const test::TempDir& dir, std::vector<std::string> args,
                 std::vector<std::pair<std::string, std::string>> env = {}) {
  RunSetup s;
  s.dir = dir.path();
  s.args = std::move(args);
  s.env = std::move(env);
  return test::run_main(s);
}

TEST(NamedLineRun, ALineNamedInPlaceOfAPortIsWiredAndShownAsGiven) {
  const std::string rom = test::image_bytes(3000);
  test::BoardRun com1("tarvo11");
  com1.put("rom.bin", rom);
  const RunResult by_port = com1.run({"-l", "rom.bin"});
  ASSERT_EQ(by_port.status, 0) << by_port.err;

  const test::TempDir dir("named");
  dir.put("rom.bin", rom);
  const std::string line = "sim://tarvo11?image=flash.img";
  struct Case {
    const char* how;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const Case cases[] = {
      {"-d", {"-l", "-d", line, "rom.bin"}, {}},
      {"DOWNLOAD", {"-l", "rom.bin"}, {{"DOWNLOAD", line}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    RunResult r = run_in(dir, c.args, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string shown = "Comm. device name:  " + line + "\n";
    EXPECT_EQ(r.out, shown + by_port.out.substr(by_port.out.find('\n') + 1));
    EXPECT_EQ(r.err, by_port.err);
    EXPECT_EQ(r.olog, by_port.olog) << "the same bytes as on com1";
    EXPECT_EQ(r.ilog, by_port.ilog);
    const std::string flash = test::read_file(dir / "flash.img");
    EXPECT_EQ(flash.substr(kLoadAt - kFlashBase, rom.size()), rom);
  }
}

// Terminal mode before the run and the run itself meet the same line:
// a serial device is opened once, not a second time (which its lock
// would refuse). No target answers: the point names the line as given.
TEST(NamedLineRun, TheSameNameIsTheSamePortForTheWholeRun) {
  int master = -1, slave = -1;
  char path[128];
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  const test::TempDir dir("named");
  RunSetup s;
  s.dir = dir.path();
  s.args = {"-d", path, "-y"};
  s.keys = {test::key_at(100, test::kAltX)};
  RunResult r = test::run_main(s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("\nHit ALT-X to exit!\n") + test::kNoTargetText + test::which_line_point("", path));
  close(slave);
  close(master);
}

// (Names that are neither: the command line's own test.)
TEST(NamedLineRun, ANameCloseToADeviceOrThatCannotBeOpened) {
  const test::TempDir dir("named");
  // A device's own name without /dev/ is close: the path is offered.
  RunResult r = run_in(dir, {"-q", "-d", "null"});
  EXPECT_EQ(r.err, "vantrel: null: use com1 to com4, or a device path or line address (/dev/null?)\n"
                   "Cannot open device: null\n");
  // A path or address that cannot be opened says why, in the host's words.
  r = run_in(dir, {"-q", "-d", "/nonexistent/ttyUSB9"});
  EXPECT_EQ(r.err,
            "vantrel: /nonexistent/ttyUSB9: No such file or directory\nCannot open device: /nonexistent/ttyUSB9\n");
}

TEST(NamedLineRun, NoFreePortForTheLine) {
  RunSetup s;
  for (int unit = 1; unit <= 4; ++unit) s.boards[unit] = "tarvo11";
  s.args = {"-q", "-d", "sim://pewit16"};
  RunResult r = test::run_main(s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel: sim://pewit16: no COM port is free for it\nCannot open device: sim://pewit16\n");
}

}  // namespace
