// What a load takes from its file: every byte of it, whatever kind of file
// it is, read whole before the first block is erased, so that a file that
// cannot be read costs the flash nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board_run.h"
#include "tests/support/patience.h"

namespace {

using test::BoardRun;
using test::hex;
using test::RunResult;

constexpr uint32_t kTarvoBase = 0x10000000;
constexpr uint32_t kTarvoEnd = 0x10100000;
constexpr uint32_t kTarvoLoad = 0x10020000;

std::string told_first() {
  return "Comm. device name:  com1\n" + test::shown_description(test::profile("tarvo11"), 115200);
}

// This process's command line, as the forked run sees it too.
std::string own_cmdline() { return test::read_file("/proc/self/cmdline"); }

// A pipe, a file under /proc that says it holds 0 bytes: burned whole, in
// as many blocks as their bytes take.
TEST(LoadInputRun, AFileThatIsNoRegularFileIsBurnedWhole) {
  BoardRun board("tarvo11");
  struct {
    std::string argument;  // the file argument
    std::optional<std::string> input;  // piped into standard input
    std::string name;      // as announced
    uint32_t address;
    std::string bytes;     // what it holds
  } cases[] = {
      {"/dev/stdin@0x10000000", test::image_bytes(5000, 3), "/dev/stdin", kTarvoBase, test::image_bytes(5000, 3)},
      {"/dev/stdin", test::image_bytes(40000, 4), "/dev/stdin", kTarvoLoad, test::image_bytes(40000, 4)},
      {"/proc/self/cmdline", std::nullopt, "/proc/self/cmdline", kTarvoLoad, own_cmdline()},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.argument;
    RunResult r = c.input ? board.run_with_input({"-l", c.argument}, *c.input) : board.run({"-l", c.argument});
    EXPECT_EQ(r.status, 0) << c.argument;
    EXPECT_EQ(r.out, told_first() + test::loaded_text(c.name, c.address, c.bytes)) << c.argument;
    EXPECT_EQ(r.err, test::progress_text(c.bytes.size())) << c.argument;
    EXPECT_EQ(test::flash_mismatch(r.boards[1], c.address, c.bytes), "") << c.argument;
  }
}

// A pipe whose writer is slow to end keeps the load waiting, and Ctrl-Break
// still ends the run meanwhile, before anything is erased.
TEST(LoadInputRun, CtrlBreakWhileAPipeIsRead) {
  BoardRun board("tarvo11");
  RunResult r = board.run_with_input({"-l", "/dev/stdin"}, "12345", {test::break_at(20000)}, 10000);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, told_first() + "Now downloading: /dev/stdin @ " + hex(kTarvoLoad) + "\n");
  EXPECT_EQ(r.err, "\nUser abort!\n");
  EXPECT_EQ(r.olog, test::wake_bytes(1) + test::switch_bytes(115200)) << "nothing erased, nothing loaded";
  EXPECT_NEAR(r.end_us / 1e6, 20.0, 0.1) << "the break was taken in the 1 ms steps of the wait";
  EXPECT_TRUE(r.ports[1].vector_is_bios);
}

// A FIFO holds its reader's open until a writer comes. The load waits for
// its bytes in the 1 ms steps, so Ctrl-Break ends a run whose FIFO never
// gets a writer, and a writer that comes late still has its bytes burned
// whole: no writer yet is no end of file.
TEST(LoadInputRun, AFifoWaitsForItsWriter) {
  BoardRun board("tarvo11");
  const std::string fifo = board.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  RunResult never = board.run({"-l", "fifo"}, {test::break_at(20000)});
  EXPECT_EQ(never.status, 1);
  EXPECT_EQ(never.out, told_first() + "Now downloading: fifo @ " + hex(kTarvoLoad) + "\n");
  EXPECT_EQ(never.err, "\nUser abort!\n");
  EXPECT_EQ(never.olog, test::wake_bytes(1) + test::switch_bytes(115200)) << "nothing erased, nothing loaded";
  EXPECT_TRUE(never.ports[1].vector_is_bios);

  // The writer opens once the run has the FIFO open for reading, a while
  // after the run began, and writes its bytes in two pieces.
  const std::string bytes = test::image_bytes(40000, 5);
  std::thread writer([&] {
    test::Deadline deadline(test::kRunDeadlineMs);
    int fd = -1;
    while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO && !deadline.passed())
      usleep(1000);
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    usleep(20000);
    const size_t half = bytes.size() / 2;
    [[maybe_unused]] ssize_t n = write(fd, bytes.data(), half);
    usleep(20000);
    n = write(fd, bytes.data() + half, bytes.size() - half);
    close(fd);
  });
  RunResult late = board.run({"-l", "fifo"});
  writer.join();
  EXPECT_EQ(late.status, 0);
  EXPECT_EQ(late.out, told_first() + test::loaded_text("fifo", kTarvoLoad, bytes));
  EXPECT_EQ(test::flash_mismatch(late.boards[1], kTarvoLoad, bytes), "");
}

// A file that opens but gives no bytes, or fails while it is read: said so
// before any block is erased, and the flash keeps what it held.
TEST(LoadInputRun, AFileThatCannotBeReadErasesNothing) {
  BoardRun board("tarvo11");
  ASSERT_EQ(mkdir(board.path("image").c_str(), 0755), 0);
  struct {
    std::string name;
    std::string says;
  } cases[] = {
      {board.path("image"), "Is a directory"},
      {"/proc/self/mem", "Input/output error"},  // address 0 of the process is mapped to nothing
  };
  for (const auto& c : cases) {
    RunResult r = board.run({"-l", c.name});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, told_first() + "Now downloading: " + c.name + " @ " + hex(kTarvoLoad) +
                         "\nError: Cannot read the file: " + c.says + "\n")
        << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.olog.find("\nE "), std::string::npos) << c.name << ": nothing erased";
    EXPECT_EQ(r.olog.find("\nL "), std::string::npos) << c.name << ": nothing loaded";
    EXPECT_TRUE(test::holds_old_image(r.boards[1], kTarvoBase, kTarvoEnd)) << c.name;
  }
}

}  // namespace
