// Every fault knob of the board against every way of loading: one file,
// under -s, under -n, several files that share a block, and several under
// -s -n. Whatever goes wrong, a run that ends with status 0 has put every
// file where it was asked to go, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "board/monitor.h"
#include "tests/support/board_run.h"
#include "tests/support/knob_rows.h"

namespace {

using test::BoardRun;
using test::hex;
using test::RunResult;

constexpr uint32_t kTarvoBase = 0x10000000;

struct File {
  const char* name;
  uint32_t address;
  size_t size;
};

// a.bin crosses a block's end; b.bin lies in the block a.bin ends in.
const File kOne[] = {{"a.bin", 0x1008fe00, 1000}};
const File kSeveral[] = {{"a.bin", 0x1008fe00, 1000}, {"b.bin", 0x10090400, 500}, {"c.bin", 0x10040000, 300}};

struct Mode {
  const char* name;
  std::vector<std::string> switches;
  const File* files;
  size_t count;
};

const Mode kModes[] = {
    {"one file", {}, kOne, 1},
    {"-s", {"-s"}, kOne, 1},
    {"-n", {"-n"}, kOne, 1},
    {"several", {}, kSeveral, 3},
    {"several -s -n", {"-s", "-n"}, kSeveral, 3},
};
constexpr size_t kModeCount = std::size(kModes);

// What each file holds. Under -n programming can only clear bits of the
// old image, so those files ask for nothing that would need an erase.
std::string bytes_of(const File& f, bool no_erase) {
  std::string bytes = test::image_bytes(f.size, f.address);
  if (no_erase)
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>(bytes[i] & board::old_image_byte(f.address - kTarvoBase + static_cast<uint32_t>(i)));
  return bytes;
}

struct Row {
  const char* knob;
  std::array<int, kModeCount> status;   // for each mode, in order
  std::array<int, kModeCount> retried;  // the same with VANTREL_RETRY=2
};

// Status 1 where the board's fault stops a file; 0 where the tool gets
// past it, by itself or by trying a block again.
const Row kRows[] = {
    {"", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {"silent", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    {"wake-on-dtr", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {"wake-after=6", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {"crlf", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {"refuse-rate=115200", {1, 0, 1, 1, 0}, {1, 0, 1, 1, 0}},
    {"stay-slow", {1, 0, 1, 1, 0}, {1, 0, 1, 1, 0}},
    {"erase-error", {1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}},
    // Longer than the 5 s an erase is given: the load goes to a board
    // still erasing.
    {"erase-ms=7000", {1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}},
    {"load-error", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    {"no-flow", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {"late-flow=5", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {"flip-bit=5", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    // Only the first load goes wrong: a second attempt mends it. Under -n
    // the flip goes to a bit that the old image already holds clear.
    {"flaky=1", {1, 1, 0, 1, 0}, {0, 0, 0, 0, 0}},
    {"drop-byte=5", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    {"die-after=700", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    {"unplug-after=700", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    {"no-crc", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    {"flood=100", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {"flood=5000", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    {"nul-in-reply", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {"long-values", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {"control-bytes", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {"block-size=3", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    {"block-size=64", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {"load-address=0xFFFFF000", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    // Without a note of an earlier run, nothing brings it back from there.
    {"left-at=115200", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    // Nor from the middle of a block: every wake text goes into it.
    {"left-in-load=1500", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    {"no-echo", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    {"no-prompt", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
};

// Each row in each mode, with the variables `env`; the status each row
// expects is the one `column` picks.
void run_matrix(const std::vector<std::pair<std::string, std::string>>& env,
                std::array<int, kModeCount> Row::*column) {
  for (const Row& row : kRows) {
    for (size_t m = 0; m < kModeCount; ++m) {
      const Mode& mode = kModes[m];
      const bool no_erase = std::find(mode.switches.begin(), mode.switches.end(), "-n") != mode.switches.end();
      BoardRun board(std::string("tarvo11") + (*row.knob ? "?" : "") + row.knob);
      for (const auto& [name, value] : env) board.set_env(name, value);
      std::vector<std::string> args = {"-q"};
      args.insert(args.end(), mode.switches.begin(), mode.switches.end());
      for (size_t i = 0; i < mode.count; ++i) {
        board.put(mode.files[i].name, bytes_of(mode.files[i], no_erase));
        args.push_back(std::string(mode.files[i].name) + "@" + hex(mode.files[i].address));
      }
      RunResult r = board.run(args);
      const std::string name = std::string(*row.knob ? row.knob : "no knob") + ", " + mode.name;
      EXPECT_EQ(r.status, (row.*column)[m]) << name;
      if (r.status != 0) continue;
      for (size_t i = 0; i < mode.count; ++i) {
        const File& f = mode.files[i];
        EXPECT_EQ(test::flash_mismatch(r.boards[1], f.address, bytes_of(f, no_erase)), "")
            << name << ": " << f.name << " after status 0";
      }
    }
  }
}

TEST(FaultMatrixRun, StatusZeroOnlyWhenTheFlashHoldsEveryFile) { run_matrix({}, &Row::status); }

TEST(FaultMatrixRun, WithRetriesStatusZeroOnlyWhenTheFlashHoldsEveryFile) {
  run_matrix({{"VANTREL_RETRY", "2"}}, &Row::retried);
}

// The matrix has a row for every knob the board knows.
TEST(FaultMatrixRun, EveryKnobHasItsRow) {
  std::vector<std::string> rows;
  for (const Row& row : kRows) rows.push_back(row.knob);
  EXPECT_EQ(test::knobs_without_row(rows), std::vector<std::string>{}) << "knobs without a row";
}

}  // namespace
