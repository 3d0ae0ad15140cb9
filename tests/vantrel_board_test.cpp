// vantrel-board in real time: a test program plays the tool on the
// pseudo-terminal (or the device) the board serves.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "board/description.h"
#include "board/monitor.h"
#include "board/profiles.h"
#include "line/tty/termios2.h"
#include "tests/support/program.h"
#include "tests/support/run_main.h"
#include "tests/support/temp_dir.h"
#include "tests/support/whole_byte_time.h"

namespace {

uint64_t now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1'000'000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

// The tool's end: a raw terminal at a speed.
class ToolEnd {
 public:
  explicit ToolEnd(int fd) : fd_(fd) {}
  ~ToolEnd() {
    if (fd_ >= 0) close(fd_);
  }
  // Raw mode turns off the terminal's own echo and line editing, so that what the test reads was
  // sent by the board.
  static int open_slave(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
  }
  bool speed(int32_t baud) { return line::termios2_set_speed(fd_, baud); }
  // Writes `text`, then gathers what comes back until `quiet_ms` pass
  // without a byte (a board that never falls quiet fails the test at
  // kRunDeadlineMs). *took_us, when given, is from the write to the last byte.
  std::string say(const std::string& text, int quiet_ms = 300, uint64_t* took_us = nullptr) {
    const uint64_t start = now_us();
    EXPECT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::string got;
    uint64_t last = start;
    pollfd p{fd_, POLLIN, 0};
    const test::Deadline deadline(test::kRunDeadlineMs);
    // poll() returns 0 after quiet_ms without a byte, which is the normal end. That silence is not
    // in *took_us, since `last` is set only when bytes arrive; with no answer at all it is 0.
    while (poll(&p, 1, quiet_ms) > 0) {
      if (deadline.passed()) {
        ADD_FAILURE() << "the board never fell quiet";
        break;
      }
      char buf[512];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      last = now_us();
    }
    if (took_us) *took_us = last - start;
    return got;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

class VantrelBoard : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& args) {
    std::string why;
    ASSERT_TRUE(test::start_program(test::built_program("vantrel-board"), args, &board_, &path_, &why)) << why;
  }
  // A failed ASSERT leaves the test before its own stop_program(), so a board still running is
  // killed here.
  void TearDown() override {
    if (board_.pid > 0) test::stop_program(&board_, SIGKILL);
  }
  test::Program board_;
  std::string path_;
};

// The expected answer to the command i, built from the profile so that the tests hold no copy of
// its text.
const std::string kTarvo11 = board::describe_board(*board::find_profile("tarvo11"), {});

// whole_byte_us(19200) is 10,000,000 / 19200 cut to 520 microseconds, so an answer of n bytes may
// not take less than (n - 1) * 520.
TEST_F(VantrelBoard, AnswersOnItsPtyAtItsOwnPace) {
  start({"tarvo11"});
  ToolEnd tool(ToolEnd::open_slave(path_));
  ASSERT_GE(tool.fd(), 0) << path_;
  ASSERT_TRUE(tool.speed(19200));
  uint64_t took = 0;
  const std::string answer = tool.say("i\n", 300, &took);
  EXPECT_EQ(answer, "i\n" + kTarvo11 + board::kPrompt);
  // Each byte has its line time at 19200 before the next comes out.
  EXPECT_GE(took, (answer.size() - 1) * test::whole_byte_us(19200));

  std::string err;
  EXPECT_EQ(test::stop_program(&board_, SIGTERM, &err), 0) << err;
  EXPECT_EQ(err, "vantrel-board: tarvo11 on " + path_ + "\n");
}

// Tool and board must agree on the speed. The tool is wrong first at 115200, right at 19200, then
// wrong again once the dev command has moved the board to 38400, until it follows.
TEST_F(VantrelBoard, FollowsTheToolsSpeedFromTheTerminalSettings) {
  start({"tarvo11"});
  ToolEnd tool(ToolEnd::open_slave(path_));
  ASSERT_TRUE(tool.speed(115200));
  const std::string garbled = tool.say("i\n");
  // At the wrong speed the bytes still come through in number but not in value: two are echoed,
  // and neither is an i.
  EXPECT_EQ(garbled.size(), 2u) << "the echo of two bytes, and no answer";
  EXPECT_EQ(garbled.find('i'), std::string::npos);

  ASSERT_TRUE(tool.speed(19200));
  tool.say("\n");  // the board drops the garbage it took into its line
  // The echo, the confirmation and the prompt are still readable at 19200; the new speed shows
  // only from the next command.
  EXPECT_EQ(tool.say("dev tty0 38400 8N1\n"), "dev tty0 38400 8N1\ntty0: 38400 baud, 8N1\n> ");
  EXPECT_EQ(tool.say("i \n").find("Target:"), std::string::npos) << "the board has moved on";
  ASSERT_TRUE(tool.speed(38400));
  tool.say("\n");
  EXPECT_EQ(tool.say("i \n"), "i \n" + kTarvo11 + board::kPrompt);
}

TEST_F(VantrelBoard, WritesItsImageWhenTold) {
  const test::TempDir dir("board");
  const std::string image = dir / "flash.img";
  start({"--image", image, "--fault", "flood=3", "pewit16"});
  ToolEnd tool(ToolEnd::open_slave(path_));
  ASSERT_TRUE(tool.speed(19200));
  EXPECT_EQ(tool.say("E 0x4000\n", 500), "E 0x4000\nerased 0x00004000-0x00007fff\n> log");

  EXPECT_EQ(test::stop_program(&board_, SIGINT), 0);
  const std::string flash = test::read_file(image);
  ASSERT_EQ(flash.size(), 128u * 1024);
  // The erased range runs from 0x4000 to 0x7fff, 16 KiB of 0xff. The byte just below it must keep
  // its old value, which shows that the erase did not start too early.
  EXPECT_EQ(flash.substr(0x4000, 0x4000), std::string(0x4000, '\xff'));
  EXPECT_EQ(static_cast<uint8_t>(flash[0x3fff]), board::old_image_byte(0x3fff));
}

// A script may stop the board the moment it has read the path: the image
// is still written.
TEST_F(VantrelBoard, StoppedAtOnceItStillWritesItsImage) {
  const test::TempDir dir("board");
  // Twenty rounds, since stopping right after the start is a matter of timing. Each has its own
  // file name, so an image from an earlier round cannot pass for a missing one.
  for (int round = 0; round < 20; ++round) {
    const std::string image = dir / ("flash" + std::to_string(round) + ".img");
    start({"--image", image, "pewit16"});
    EXPECT_EQ(test::stop_program(&board_, SIGTERM), 0) << "round " << round;
    EXPECT_EQ(test::read_file(image).size(), 128u * 1024) << "round " << round;
  }
}

// /dev/full can be opened but every write to it fails for lack of space, so the board starts and
// serves as usual, and the failure shows only when it stops: exit status 1 and a message on
// stderr.
TEST_F(VantrelBoard, AnImageThatCannotBeWrittenFailsItsEnd) {
  start({"--image", "/dev/full", "pewit16"});
  ToolEnd tool(ToolEnd::open_slave(path_));
  ASSERT_TRUE(tool.speed(19200));
  EXPECT_NE(tool.say("i\n").find("Target: pewit16"), std::string::npos) << "the board serves";
  std::string err;
  const int status = test::stop_program(&board_, SIGTERM, &err);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(err.find("vantrel-board: cannot write the image /dev/full: No space left on device\n"), std::string::npos)
      << err;
}

TEST_F(VantrelBoard, ServesADeviceAndRunsItAtTheBoardsSpeed) {
  // A pseudo-terminal of the test's own stands in for the cable: the board
  // gets its slave, the tool's end is the master.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // Copied into a string because ptsname() returns a static buffer that a later call may
  // overwrite.
  const std::string slave = ptsname(master);
  start({"--device", slave, "tarvo44"});
  EXPECT_EQ(path_, slave);
  ToolEnd tool(master);
  int32_t baud = 0;
  // On Linux the settings read through the master are those of the slave, so this is the speed the
  // board gave its device.
  ASSERT_TRUE(line::termios2_get_speed(master, &baud));
  EXPECT_EQ(baud, 19200);
  EXPECT_NE(tool.say("i\n").find("Target: tarvo44\n"), std::string::npos);
  EXPECT_NE(tool.say("dev tty0 38400 8N1\n").find("8N1\n> "), std::string::npos);
  ASSERT_TRUE(line::termios2_get_speed(master, &baud));
  EXPECT_EQ(baud, 38400) << "the device follows the board";
  EXPECT_EQ(test::stop_program(&board_, SIGTERM), 0);
}

// Arguments for one run, and a piece of text its stderr must contain.
struct Refusal {
  std::vector<std::string> args;
  const char* says;
};

// A bad command line must end in a normal exit with status 2. The status is in the form waitpid()
// gives, hence WIFEXITED before WEXITSTATUS.
TEST(VantrelBoardOptions, BadOnesAreRefusedWithTheValidOnes) {
  const std::vector<Refusal> cases = {
      {{"tarvo12"}, "the boards are pewit16, tarvo11, tarvo44, orvix9"},
      {{}, "no board named"},
      {{"tarvo11", "tarvo44"}, "one board only"},
      {{"--fault", "slow", "tarvo11"}, "the faults are: silent, wake-on-dtr"},
      {{"--fault", "flood=x", "tarvo11"}, "flood=N"},
      {{"--fault", "wake-on-dtr", "tarvo11"}, "a pseudo-terminal has no DTR"},
      {{"--image", "/nonexistent-dir/f.img", "tarvo11"}, "/nonexistent-dir/f.img"},
  };
  for (const Refusal& c : cases) {
    test::Program p;
    std::string line, why, err;
    EXPECT_FALSE(test::start_program(test::built_program("vantrel-board"), c.args, &p, &line, &why, 5000));
    const int status = test::wait_program(&p, &err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
}

// Asking for help is no error: it must end with 0, unlike the bad options above, and name boards,
// faults and options alike.
TEST(VantrelBoardOptions, HelpListsBoardsAndFaults) {
  test::Program p;
  std::string line, why, out;
  ASSERT_TRUE(test::start_program(test::built_program("vantrel-board"), {"--help"}, &p, &line, &why)) << why;
  out = test::read_to_end(p.out);
  EXPECT_EQ(test::wait_program(&p), 0);
  for (const char* word : {"orvix9", "pewit16", "wake-after=N", "long-values", "--device", "--image"})
    EXPECT_NE(out.find(word), std::string::npos) << word;
}

}  // namespace
