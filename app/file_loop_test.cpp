#include "app/file_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "record/target_info.h"
#include "tests/harness/run_state_reset.h"
#include "tests/support/outcome.h"
#include "tests/support/responder_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using test::MonitorSetup;
using test::Outcome;
using test::ResponderTest;

class FileLoop : public ResponderTest {
 protected:
  void SetUp() override {
    ResponderTest::SetUp();
    // Each file is 300 copies of its name's first letter, so a block shows which file it came
    // from: 'o' for one.bin. two.bin and three.bin both give 't'.
    for (const char* name : {"one.bin", "two.bin", "three.bin"}) dir_.put(name, std::string(300, name[0]));
    // As identification of a tarvo11 leaves the record.
    std::strcpy(target_info.target_name, "tarvo11");
    target_info.command_baud = 19200;
    target_info.load_baud = 115200;
    // The address for an argument that names none of its own.
    target_info.load_address = 0x1000;
  }
  // Joins text only: a suffix such as "@0x8000" stays on the name and is left for the loop's
  // callee to split off.
  std::string path(const std::string& name) const { return dir_ / name; }

  Outcome run(RunFlags flags, std::vector<std::string> arguments, int16_t exit_status = 1) {
    std::vector<char*> files;
    for (auto& a : arguments) files.push_back(a.data());
    reset_run_state();  // a run of its own, whose names go with it
    Outcome o = test::outcome_of(
        [&] { return file_loop(&device, flags, exit_status, static_cast<int>(files.size()), files.data()); });
    reset_run_state();
    return o;
  }
  std::vector<std::string> heard(const char* prefix) const {
    std::vector<std::string> v;
    for (const auto& line : far->lines)
      if (line.rfind(prefix, 0) == 0) v.push_back(line);
    return v;
  }

  const RunFlags plain_{0, 0, 1, 0};  // quiet, to keep the output short
  test::TempDir dir_{"loop"};
};

TEST_F(FileLoop, EachFileAtTheLoadSpeedAndBackAfterIt) {
  connect_monitor({});
  Outcome o = run(plain_, {path("one.bin"), path("two.bin@0x8000")});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(heard("dev tty0"), (std::vector<std::string>{"dev tty0 115200 8N1", "dev tty0 19200 8N1",
                                                          "dev tty0 115200 8N1", "dev tty0 19200 8N1"}));
  // One entry more than the four "dev tty0" commands, since the speed set before the loop is
  // counted too.
  EXPECT_EQ(far->host_speeds, (std::vector<int32_t>{19200, 115200, 19200, 115200, 19200}))
      << "from the command speed the run set, to the load speed and back for each file";
  EXPECT_EQ(heard("L "), (std::vector<std::string>{"L 0x1000 300", "L 0x8000 300"}))
      << "the address of a file argument is that file's alone";
  ASSERT_EQ(far->blocks.size(), 2u);
  EXPECT_EQ(far->blocks[0], std::string(300, 'o'));
  EXPECT_EQ(far->blocks[1], std::string(300, 't'));
  EXPECT_EQ(host_speed(), 19200);
  EXPECT_EQ(target_info.load_address, 0x1000) << "the record is not changed by a file's address";
}

// 0 only when every file was loaded; wherever one was not, the status is 1.
TEST_F(FileLoop, EveryFileCountsForTheStatus) {
  // one.bin takes 300 bytes from 0x1000, up to 0x112b, so two.bin is given 0x8000. Without an
  // address both would start at 0x1000, and file_loop would return 1 before loading either.
  struct {
    std::vector<std::string> files;
    int16_t status;
  } cases[] = {
      {{path("missing.bin"), path("one.bin")}, 1},
      {{path("one.bin"), path("missing.bin"), path("two.bin@0x8000")}, 1},
      {{path("one.bin"), path("two.bin@0x8000")}, 0},
      {{path("one.bin"), path("missing.bin")}, 1},
      {{path("one.bin"), "/?"}, 1},
      {{path("one.bin")}, 0},
  };
  for (auto& c : cases) {
    connect_monitor({});
    Outcome o = run(plain_, c.files);
    EXPECT_EQ(o.status, c.status) << c.files.back();
    // file_loop leaves the device open for its caller, so it is closed here before the next case
    // connects.
    com_close(&device);
  }
  // "/?" means usage only to download_run, and only as the first argument; here it is the name of
  // a file that cannot be opened.
  connect_monitor({});
  EXPECT_EQ(run(plain_, {path("one.bin"), "/?"}).err, "Cannot open file to download: /?\n");
}

TEST_F(FileLoop, NoFilesLeaveTheStatusAsItWas) {
  connect_monitor({});
  EXPECT_EQ(run(plain_, {}, 1).status, 1);
  // Not even a speed change is sent, since that belongs to each file's turn.
  EXPECT_TRUE(far->lines.empty());
}

// The loop goes on to the next file before the erase, the load and the switch back, so the host is
// still at 19200 afterwards.
TEST_F(FileLoop, ARejectedLoadSpeedSkipsTheFile) {
  MonitorSetup setup;
  setup.refuses = [](int32_t rate) { return rate == 115200; };
  connect_monitor(setup);
  Outcome o = run(plain_, {path("one.bin")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: Cannot set download baud rate\n");
  EXPECT_TRUE(heard("E ").empty());
  EXPECT_TRUE(heard("L ").empty());
  EXPECT_EQ(heard("dev tty0"), std::vector<std::string>{"dev tty0 115200 8N1"}) << "no way back is tried";
  EXPECT_EQ(host_speed(), 19200);
}

// A skipped file fails the run, though the one before it was loaded.
TEST_F(FileLoop, ASkippedFileAfterALoadedOneFailsTheRun) {
  int asked = 0;
  MonitorSetup setup;
  // The count rises only for 115200, because && stops at any other rate. one.bin's request makes
  // it 1 and passes, the return to 19200 is not counted, and two.bin's request makes it 2 and is
  // refused.
  setup.refuses = [&asked](int32_t rate) { return rate == 115200 && ++asked == 2; };
  connect_monitor(setup);
  Outcome o = run(plain_, {path("one.bin"), path("two.bin@0x8000")});
  EXPECT_EQ(o.err, "Error: Cannot set download baud rate\n");
  EXPECT_EQ(heard("L ").size(), 1u);
  EXPECT_EQ(o.status, 1);
}

// A failed return does not touch the status, which tells only whether the files were loaded. The
// line stays at 115200, so two.bin's switch asks for the speed already in use.
TEST_F(FileLoop, AFailedReturnIsToldAndTheLoopGoesOn) {
  MonitorSetup setup;
  setup.refuses = [](int32_t rate) { return rate == 19200; };
  connect_monitor(setup);
  Outcome o = run(plain_, {path("one.bin"), path("two.bin@0x8000")});
  EXPECT_EQ(o.err, "Error: Cannot reset to command baud rate\nError: Cannot reset to command baud rate\n");
  EXPECT_EQ(heard("L ").size(), 2u) << "both files loaded at the load speed";
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(host_speed(), 115200);
}

// The record still says 115200 for loading, but with this flag neither switch is made. Each file
// has an address of its own to keep them apart.
TEST_F(FileLoop, SlowlyLoadsEveryFileAtTheSpeedOfIdentification) {
  connect_monitor({});
  RunFlags slowly = plain_;
  slowly.slowly = 1;
  Outcome o = run(slowly, {path("one.bin"), path("two.bin@0x8000"), path("three.bin@0x9000")});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(heard("dev tty0").empty());
  EXPECT_EQ(far->host_speeds, (std::vector<int32_t>{19200})) << "only the speed the run began with";
  EXPECT_EQ(heard("L ").size(), 3u);
  EXPECT_EQ(host_speed(), 19200);
}

// A line whose speed is its server's cannot follow the target to the load
// speed: without -s nothing at all is sent for a file, so that the target
// stays at the command speed; with -s the files load as on any line.
TEST_F(FileLoop, ALineOfFixedSpeedLoadsOnlyUnderSlowly) {
  const std::string told = "Error: Cannot set download baud rate\n"
                           "  * responder keeps the speed of its server's port: run again with -s to load at the "
                           "command speed.\n";
  struct {
    std::vector<std::string> files;
    int slowly;
    std::string err;
    int16_t status;
    size_t loads;
  } cases[] = {
      {{path("one.bin")}, 0, told, 1, 0},
      {{path("one.bin"), path("two.bin@0x8000")}, 0, told + "Error: Cannot set download baud rate\n", 1, 0},
      {{path("one.bin"), path("two.bin@0x8000")}, 1, "", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.size());
    SCOPED_TRACE(c.slowly);
    connect_monitor({});
    responder->fix_speed();
    RunFlags flags = plain_;
    flags.slowly = c.slowly;
    Outcome o = run(flags, c.files);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(heard("L ").size(), c.loads);
    EXPECT_TRUE(heard("dev tty0").empty());
    if (c.loads == 0) {
      EXPECT_EQ(far->sent, "") << "nothing reaches the target for a skipped file";
    }
    EXPECT_EQ(far->host_speeds, (std::vector<int32_t>{19200}));
    com_close(&device);
  }
}

// The flags stand in the order interactive, no_erase, quiet, slowly. The second case therefore
// drops the "E " command, and the third drops only the announcement.
TEST_F(FileLoop, NoEraseAndQuietReachTheLoad) {
  struct {
    RunFlags flags;
    bool erases;
    bool announced;
  } cases[] = {
      {{0, 0, 0, 0}, true, true},
      {{0, 1, 0, 0}, false, true},
      {{0, 0, 1, 0}, true, false},
  };
  for (const auto& c : cases) {
    connect_monitor({});
    Outcome o = run(c.flags, {path("one.bin")});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(heard("E ").size(), c.erases ? 1u : 0u);
    EXPECT_EQ(o.out.find("Now downloading: " + path("one.bin") + " @ 0x1000\n") != std::string::npos, c.announced)
        << o.out;
    com_close(&device);
  }
}

}  // namespace
